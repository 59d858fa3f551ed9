/*
 * Describes the deal stage, the deal and the envelope to the JSON layer through compile-time
 * tables, and wraps reading and writing of an envelope in two functions. The envelope's table
 * holds its deal, whose table in turn holds the stage, so one call covers the whole nested value.
 */
#include "kova/contracts/json/social.h"
#include "kova/json/declare.h"
#include "kova/social/json.h"

namespace kova::json {

template <>
struct Describe<social::DealStage> {
  static constexpr std::string_view name = "DealStage";
  // The element type is spelled out because the literals alone would deduce to an array of
  // character pointers, not of string views.
  static constexpr auto names =
      std::to_array<std::string_view>({"draft", "contacted", "agreed", "delivered", "paid"});
};

template <>
struct Describe<social::Deal> {
  static constexpr std::string_view name = "Deal";
  static constexpr auto fields = json::fields(
      req<&social::Deal::counterparty>("counterparty"), req<&social::Deal::terms>("terms"),
      req<&social::Deal::deadline>("deadline"), req<&social::Deal::stage>("stage"));
};

// "deal" (the empty deal) and "manualUrl" (empty) may be left out; the
// writer always writes them.
template <>
struct Describe<social::Envelope> {
  using E = social::Envelope;
  static constexpr std::string_view name = "Envelope";
  // The quoted key is what appears in the text, so media_paths travels as "mediaPaths"; renaming a
  // member leaves stored JSON readable, while changing a key does not.
  static constexpr auto fields = json::fields(
      dflt<&E::deal>("deal"), req<&E::platform>("platform"), req<&E::account>("account"),
      req<&E::visibility>("visibility"), req<&E::media_paths>("mediaPaths"),
      req<&E::schedule>("schedule"), req<&E::resource>("resource"),
      req<&E::clip_start>("clipStart"), req<&E::clip_end>("clipEnd"),
      req<&E::clip_vertical>("clipVertical"), dflt<&E::manual_url>("manualUrl"));
};

}  // namespace kova::json

KOVA_JSON_DECLARE(kova::social::DealStage);
KOVA_JSON_DECLARE(kova::social::Deal);
KOVA_JSON_DECLARE(kova::social::Envelope);

namespace kova::social {

std::string envelope_json(const Envelope& envelope) {
  return json::to_json(envelope);
}

std::optional<Envelope> envelope_from_json(std::string_view text) {
  auto read = json::from_text<Envelope>(text);
  // A failed read becomes none, so the caller learns that the text was refused but not why.
  if (!read) return std::nullopt;
  return std::move(*read);
}

}  // namespace kova::social
