// The few JSON forms of the node runtime (the owner record and the diagnostics
// log line), over the shared JSON layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kova/json/writer.h"

namespace kova::node_runtime::json_forms {

// Writes one compact JSON object member by member into `out`:
//   ObjectWriter w(out); w.number("ts_ms", 5); w.text("event", "x"); w.close();
// gives {"ts_ms":5,"event":"x"}. Texts that are not valid UTF-8 are written
// with U+FFFD in place of the bad bytes, so a line always stays JSON.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out);
  void number(std::string_view key, std::uint64_t value);
  void boolean(std::string_view key, bool value);
  void null(std::string_view key);
  void text(std::string_view key, std::string_view value);
  // A nested object holding one text member: "key":{"inner":"value"}.
  void object_with_text(std::string_view key, std::string_view inner, std::string_view value);
  // Writes the closing brace; nothing may be added afterwards.
  void close();

 private:
  json::JsonWriter writer_;
};

// Appends `text` as a JSON string (quoted, escaped).
void append_string(std::string& out, std::string_view text);

}  // namespace kova::node_runtime::json_forms
