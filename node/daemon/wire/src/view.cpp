/*
 * Gives the view side its enumeration texts and the JSON reading and writing of rows, bodies and
 * node views. Texts are looked up by position in the shared tables, and the readers and writers
 * hand over to the JSON library, which works from the types' declarations. Readers return the
 * library's error unchanged.
 */
#include "kova/wire/view.h"

#include "kova/json/api.h"
#include "names.h"

namespace kova::wire {

using internal::kBodyKinds;
using internal::name_of;
using json::Error;
using json::JsonValue;
using json::JsonWriter;

std::string_view to_text(NodeView::Kind value) noexcept {
  return name_of(value);
}
std::string_view to_text(Mark value) noexcept {
  return name_of(value);
}
std::string_view to_text(Role value) noexcept {
  return name_of(value);
}
std::string_view to_text(Tone value) noexcept {
  return name_of(value);
}
std::string_view to_text(Art value) noexcept {
  return name_of(value);
}
// This overload lives in `kova::wire` while its argument type lives in `kova::types`, so
// argument-dependent lookup does not find it: callers outside `kova::wire` must qualify the name.
std::string_view to_text(types::RowMark value) noexcept {
  return name_of(value);
}
std::string_view to_text(types::StatusKind value) noexcept {
  return name_of(value);
}
std::string_view to_text(types::IconName value) noexcept {
  return name_of(value);
}
std::string_view to_text(types::StepState value) noexcept {
  return name_of(value);
}
std::string_view to_text(types::SlotState value) noexcept {
  return name_of(value);
}

std::string_view kind_text(const types::Body& body) noexcept {
  // The position in the variant selects the text: index 6 gives "week".
  return kBodyKinds[body.v.index()];
}

void write_row(JsonWriter& w, const types::Row& row) {
  json::encode(w, row);
}

void write_body(JsonWriter& w, const types::Body& body) {
  json::encode(w, body);
}

void write_node_view(JsonWriter& w, const NodeView& view) {
  json::encode(w, view);
}

std::expected<types::Row, Error> read_row(const JsonValue& v) {
  return json::from_value<types::Row>(v);
}

std::expected<types::Body, Error> read_body(const JsonValue& v) {
  return json::from_value<types::Body>(v);
}

std::expected<NodeView, Error> read_node_view(const JsonValue& v) {
  return json::from_value<NodeView>(v);
}

}  // namespace kova::wire
