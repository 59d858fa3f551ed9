/*
 * Gives enumerations, events and node messages their wire names, and moves events and messages
 * between C++ values and JSON. The write functions append one value to the caller's writer and
 * leave the object around it to the caller, as write_envelope does for "body". Reading works on a
 * value tree: parse_node_message builds that tree from text, then goes through read_node_message.
 */
#include "kova/wire/message.h"

#include "kova/base/try.h"
#include "kova/json/api.h"
#include "kova/json/value.h"
#include "names.h"

namespace kova::wire {

using internal::kEventKinds;
using internal::kMessageKinds;
using internal::name_of;
using json::Error;
using json::JsonValue;
using json::JsonWriter;

KOVA_COMPILED_VARIANT_MEMBERS_IN(Event, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(NodeMessage, Kind)

std::string_view to_text(Refusal value) noexcept {
  return name_of(value);
}
std::string_view to_text(Size value) noexcept {
  return name_of(value);
}
std::string_view to_text(SystemAsk value) noexcept {
  return name_of(value);
}
std::string_view to_text(DeviceState::Status value) noexcept {
  return name_of(value);
}

std::string_view kind_text(const Event& event) noexcept {
  // The active alternative's index is the table subscript, so kEventKinds must keep the order of
  // Event's variant.
  return kEventKinds[event.v.index()];
}
std::string_view kind_text(const NodeMessage& message) noexcept {
  return kMessageKinds[message.v.index()];
}

void write_voice(JsonWriter& w, const Voice& voice) {
  json::encode(w, voice);
}

void write_palette_item(JsonWriter& w, const PaletteItem& item) {
  json::encode(w, item);
}

void write_device_state(JsonWriter& w, const DeviceState& state) {
  json::encode(w, state);
}

void write_event(JsonWriter& w, const Event& event) {
  json::encode(w, event);
}

void write_node_message(JsonWriter& w, const NodeMessage& message) {
  json::encode(w, message);
}

std::expected<Event, Error> read_event(const JsonValue& v) {
  return json::from_value<Event>(v);
}

std::expected<NodeMessage, Error> read_node_message(const JsonValue& v) {
  return json::from_value<NodeMessage>(v);
}

std::expected<NodeMessage, Error> parse_node_message(std::string_view text) {
  // A failed strict parse returns here with its error; `value` owns the tree that the next line
  // reads.
  const json::StrictJsonValue value = TRY(json::StrictJsonValue::parse(text));
  return read_node_message(value.value());
}

}  // namespace kova::wire
