// The search bundle's strict reader, declared over the JSON library's
// records: it refuses what the bundle's writer would never write.
#include <array>
#include <string>
#include <string_view>

#include "kova/contracts/json/settings.h"
#include "kova/integrations/web.h"
#include "kova/json/declare.h"

namespace kova::json {

// The keys must stay spelled as write_source in web.cpp writes them, such as "retrievedAt" for
// retrieved_at. A key changed on one side only would make stored bundles unreadable.
template <>
struct Describe<kova::integrations::web::Source> {
  using T = kova::integrations::web::Source;
  static constexpr std::string_view name = "Source";
  // The three opt fields are the ones the writer may write as null; the others always have a value
  // there.
  static constexpr auto fields =
      json::fields(req<&T::id>("id"), req<&T::title>("title"), req<&T::url>("url"),
                   req<&T::snippet>("snippet"), opt<&T::text>("text"),
                   opt<&T::retrieved_at>("retrievedAt"), opt<&T::error>("error"),
                   req<&T::truncated>("truncated"));
};

template <>
struct Describe<kova::integrations::web::SearchBundle> {
  using T = kova::integrations::web::SearchBundle;
  static constexpr std::string_view name = "SearchBundle";
  static constexpr auto fields =
      json::fields(req<&T::sources>("sources"), req<&T::searched_at>("searchedAt"));
};

}  // namespace kova::json

KOVA_JSON_DECLARE(kova::integrations::web::Source);
KOVA_JSON_DECLARE(kova::integrations::web::SearchBundle);

namespace kova::integrations::web {

// Turns the JSON library's error into its text, so callers need not know that library's error
// type.
std::expected<SearchBundle, std::string> read_bundle(std::string_view text) {
  auto bundle = json::from_text<SearchBundle>(text);
  if (!bundle) return std::unexpected(bundle.error().text());
  // Moving hands over the list of sources; returning the plain value would copy it.
  return std::move(*bundle);
}

}  // namespace kova::integrations::web
