// The JSON form of what paired devices seal for each other.
#include "kova/local_domains/payload.h"

#include <utility>

#include "kova/base/utf8.h"
#include "kova/contracts/json/scalar_codecs.h"
#include "kova/json/declare.h"

namespace local_domains = kova::local_domains;

namespace kova::json {

// Maps Payload to JSON, with the kind field telling a carried change from the acknowledgement of
// one. The numbers in the variant list are positions in Payload::v, so reordering that variant
// means changing them too. Reading and writing share this one description, which keeps both
// directions in the same form.
template <>
struct Describe<local_domains::Payload> {
  static constexpr std::string_view name = "Payload";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&local_domains::Payload::v>(
      struct_variant<0>("data", "Data", req<&local_domains::Payload::Data::change>("change")),
      struct_variant<1>(
          "applied", "Applied",
          req<&local_domains::Payload::Applied::change_id, contracts::codec::LenientUuid>(
              "change_id")));
};

}  // namespace kova::json

KOVA_JSON_DECLARE(local_domains::Payload);

namespace kova::local_domains {

std::expected<Payload, std::string> read_payload(std::string_view text) {
  auto payload = json::from_text<Payload>(text);
  if (!payload) return std::unexpected(payload.error().text());
  return std::move(*payload);
}

std::expected<std::string, sql::StoreFailure> write_payload(const Payload& payload) {
  if (const auto* data = std::get_if<Payload::Data>(&payload.v)) {
    // JSON text has to be Unicode, so a value with broken UTF-8 is refused before it is written.
    // An Applied payload carries only an identifier and needs no such check.
    if (!base::utf8::is_valid(data->change.value)) {
      return std::unexpected(sql::StoreFailure::InvalidInput);
    }
  }
  return json::to_json(payload);
}

}  // namespace kova::local_domains
