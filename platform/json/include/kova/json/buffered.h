// BufferedValue: a JSON value held in the order of its source, with
// repeated object keys kept. Tagged enums hold their entries this way until
// they know which variant to read.
//
// Buffered from JSON text, objects keep document order and every repeated
// key; buffered from a JsonValue, they have its sorted, unique keys.
// Readers consume a buffered value (elements and pairs are moved out).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "kova/json/error.h"

namespace kova::json {

class TextReader;
class JsonValue;

// The key of an object whose first entry marks a raw JSON text held as a
// string; converting such an object to a JsonValue parses the text.
inline constexpr std::string_view kRawValueMarker = "$kova::json::RawValue";

struct BufferedValue {
  enum class Kind : std::uint8_t {
    Unit,  // JSON null
    None,  // an absent optional value
    Some,  // a present optional value: seq[0]
    Bool,
    U64,
    I64,
    F64,
    Char,     // one scalar value, UTF-8 in `text`
    String,   // `text`
    Bytes,    // `text` holds the bytes
    Newtype,  // seq[0]
    Seq,
    Map,
  };

  Kind kind = Kind::Unit;
  bool boolean = false;
  std::uint64_t u64 = 0;
  std::int64_t i64 = 0;
  double f64 = 0;
  std::string text;
  std::vector<BufferedValue> seq;
  std::vector<std::pair<BufferedValue, BufferedValue>> map;

  [[nodiscard]] static BufferedValue unit() { return {}; }
  [[nodiscard]] static BufferedValue boolean_value(bool value);
  [[nodiscard]] static BufferedValue unsigned_value(std::uint64_t value);
  [[nodiscard]] static BufferedValue signed_value(std::int64_t value);
  [[nodiscard]] static BufferedValue float_value(double value);
  [[nodiscard]] static BufferedValue string_value(std::string value);
  [[nodiscard]] static BufferedValue sequence(std::vector<BufferedValue> elements);
  [[nodiscard]] static BufferedValue mapping(
      std::vector<std::pair<BufferedValue, BufferedValue>> pairs);

  // Reads one value at the reader's place, keeping document order and
  // repeated keys. Numbers are classified as the reader does.
  [[nodiscard]] static std::expected<BufferedValue, Error> read(TextReader& reader);
  // The value tree in buffered form (objects in sorted key order).
  [[nodiscard]] static BufferedValue from_json_value(const JsonValue& value);

  // The unchecked conversion into a JsonValue: non-finite floats become
  // null, a repeated key keeps its last value, unit and none become null,
  // some is replaced by its content, a char becomes a one-character string.
  // Refusals: a map key that is not a string (bytes holding UTF-8 count as
  // a string): invalid type expecting "a string key"; bytes: invalid type
  // expecting "any valid JSON value"; a newtype: invalid type. An object
  // whose first key is kRawValueMarker: the marker's value must be a string
  // (else invalid type expecting "raw value"), parsed as JSON text.
  [[nodiscard]] std::expected<JsonValue, Error> to_json_value() &&;

  // The description of the value for error texts.
  [[nodiscard]] Unexpected unexpected() const;

  friend bool operator==(const BufferedValue&, const BufferedValue&) = default;
};

}  // namespace kova::json
