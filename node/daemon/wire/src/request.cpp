/*
 * Gives the client's side its text functions, request readers and JSON writers. The enumeration
 * texts come from the tables in `names.h`, while reading and writing whole values is left to the
 * JSON library, driven by the `Describe` declarations. Text from outside passes through a buffered
 * value and a shape check before it is decoded.
 */
#include "kova/wire/request.h"

#include <utility>

#include "first_look.h"
#include "kova/base/try.h"
#include "kova/json/api.h"
#include "kova/json/buffered.h"
#include "kova/json/text_reader.h"
#include "names.h"

namespace kova::wire {

using internal::kRequestKinds;
using internal::name_of;
using json::BufferedValue;
using json::Error;

KOVA_COMPILED_VARIANT_MEMBERS_IN(Request, Kind)

std::string_view to_text(ClientKind value) noexcept {
  return name_of(value);
}
std::string_view to_text(Origin value) noexcept {
  return name_of(value);
}
std::string_view to_text(Place value) noexcept {
  return name_of(value);
}
std::string_view to_text(Persona value) noexcept {
  return name_of(value);
}
std::string_view to_text(EntityKind value) noexcept {
  return name_of(value);
}

std::string_view kind_text(const Request& request) noexcept {
  // The variant index selects the text, so alternative 5 (`Open`) gives "open". The same numbering
  // is used by the variants in `Describe<Request>`; the two must change together.
  return kRequestKinds[request.v.index()];
}

std::expected<Request, Error> read_request(const BufferedValue& value) {
  return json::from_buffered<Request>(value);
}

// The whole text is read before the request is looked at, so that a fault
// of the text comes before a fault of the request.
std::expected<Request, Error> parse_request(std::string_view text) {
  json::TextReader reader(text);
  BufferedValue value = TRY(BufferedValue::read(reader));
  TRY(reader.finish());
  // Looks at the buffered value before decoding, so its refusal takes precedence over any error of
  // the decoder. `read_request` does not make this check.
  if (auto refused = internal::request_shape_refusal(value))
    return std::unexpected(std::move(*refused));
  // The buffered value is given up here, so the shape check has to come first.
  return json::from_buffered<Request>(std::move(value));
}

void write_request(json::JsonWriter& out, const Request& request) {
  json::encode(out, request);
}

void write_client_message(json::JsonWriter& out, const ClientMessage& message) {
  json::encode(out, message);
}

void write_voice_choice(json::JsonWriter& out, const VoiceChoice& choice) {
  json::encode(out, choice);
}

void write_persona(json::JsonWriter& out, Persona persona) {
  json::encode(out, persona);
}

void write_entity_kind(json::JsonWriter& out, EntityKind kind) {
  json::encode(out, kind);
}

}  // namespace kova::wire
