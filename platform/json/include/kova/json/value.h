// JSON value trees.
//
// JsonValue: null, boolean, number (unsigned 64-bit for every non-negative
// integer literal, signed 64-bit for negative ones, double otherwise), string,
// array, object. An object holds each key once, in ascending byte order of
// the key's UTF-8 text; read from text, a repeated key keeps its last value.
// It is written back compactly with its keys in that order.
//
// StrictJsonValue: a JsonValue known to have no object, at any depth, that
// repeated a key in its source, and only finite numbers. Every domain
// envelope is read through it. Its refusals: "duplicate JSON object key"
// (found before the repeated key's value is read), "non-finite JSON number".
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kova/json/error.h"

namespace kova::json {

class TextReader;
struct BufferedValue;

class JsonValue {
 public:
  enum class Kind : std::uint8_t { Null, Bool, U64, I64, F64, String, Array, Object };
  using Array = std::vector<JsonValue>;
  using Member = std::pair<std::string, JsonValue>;
  // Sorted by key (byte order), keys unique.
  using Object = std::vector<Member>;

  // null
  JsonValue() = default;
  [[nodiscard]] static JsonValue boolean(bool value);
  [[nodiscard]] static JsonValue u64(std::uint64_t value);
  // A negative value is held as I64; zero or more as U64 (one kind per value).
  [[nodiscard]] static JsonValue i64(std::int64_t value);
  [[nodiscard]] static JsonValue f64(double value);
  [[nodiscard]] static JsonValue string(std::string value);
  [[nodiscard]] static JsonValue array(Array elements);
  // Sorts the members by key; of members with equal keys the last one stays.
  [[nodiscard]] static JsonValue object(std::vector<Member> members);

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
  [[nodiscard]] bool is_null() const noexcept { return kind() == Kind::Null; }
  // REQUIRES: the matching kind.
  [[nodiscard]] bool as_bool() const noexcept { return *std::get_if<bool>(&data_); }
  [[nodiscard]] std::uint64_t as_u64() const noexcept {
    return *std::get_if<std::uint64_t>(&data_);
  }
  [[nodiscard]] std::int64_t as_i64() const noexcept { return *std::get_if<std::int64_t>(&data_); }
  [[nodiscard]] double as_f64() const noexcept { return *std::get_if<double>(&data_); }
  [[nodiscard]] const std::string& as_string() const noexcept {
    return *std::get_if<std::string>(&data_);
  }
  [[nodiscard]] const Array& as_array() const noexcept { return *std::get_if<Array>(&data_); }
  [[nodiscard]] Array& as_array() noexcept { return *std::get_if<Array>(&data_); }
  [[nodiscard]] const Object& as_object() const noexcept { return *std::get_if<Object>(&data_); }

  // The member named `key` of an object; null when absent or not an object.
  [[nodiscard]] const JsonValue* find(std::string_view key) const noexcept;
  // Sets the member `key` of an object (inserting in order or replacing).
  // REQUIRES: kind() == Object.
  void set(std::string key, JsonValue value);

  // The description of the value for error texts ("sequence", "map", ...).
  [[nodiscard]] Unexpected unexpected() const;

  friend bool operator==(const JsonValue&, const JsonValue&) = default;

 private:
  template <bool>
  friend class ValueTreeBuilder;
  // One alternative per Kind, in the order of Kind, so that the index is the
  // kind: a value takes 40 bytes whatever it holds.
  using Data = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string,
                            Array, Object>;
  template <class T>
  explicit JsonValue(std::in_place_type_t<T> type, T value) : data_(type, std::move(value)) {}
  Data data_;
};

// Reads one value at the reader's place (not checking what follows).
[[nodiscard]] std::expected<JsonValue, Error> read_json_value(TextReader& reader);
// Reads a whole text holding one value, followed by nothing but white space.
// Errors carry their position.
[[nodiscard]] std::expected<JsonValue, Error> parse_json(std::string_view text);

// Appends the compact text of `value` (object keys in their sorted order;
// non-finite numbers as null).
void append_json(std::string& out, const JsonValue& value);
[[nodiscard]] std::string to_json_text(const JsonValue& value);

class StrictJsonValue {
 public:
  // "a JSON value without duplicate object keys": what readers expected
  // when the input could not become a strict value.
  static constexpr std::string_view kExpected = "a JSON value without duplicate object keys";

  // Reads one value at the reader's place, refusing a repeated key at any
  // depth (before reading its value) and non-finite numbers.
  [[nodiscard]] static std::expected<StrictJsonValue, Error> read(TextReader& reader);
  // Reads a whole text (depth allowance 128, then only white space).
  [[nodiscard]] static std::expected<StrictJsonValue, Error> parse(std::string_view text);
  // Converts a buffered value (consumed), with the same two checks; byte
  // strings are refused as an invalid type expecting kExpected.
  [[nodiscard]] static std::expected<StrictJsonValue, Error> from_content(BufferedValue value);

  [[nodiscard]] const JsonValue& value() const noexcept { return value_; }
  [[nodiscard]] JsonValue release() && noexcept { return std::move(value_); }

  friend bool operator==(const StrictJsonValue&, const StrictJsonValue&) = default;

 private:
  explicit StrictJsonValue(JsonValue value) : value_(std::move(value)) {}
  JsonValue value_;
};

}  // namespace kova::json
