// Reading one JSON text along each of the three input paths, for the tables
// of the contract JSON tests.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/json/scalar_codecs.h"
#include "kova/json/buffered.h"
#include "kova/json/declare.h"
#include "kova/json/text_reader.h"
#include "kova/json/value.h"
#include "kova/json/writer.h"

namespace kova::contracts::json_test {

enum class Path { Text, Value, Buffered };
inline constexpr std::array<Path, 3> kPaths = {Path::Text, Path::Value, Path::Buffered};

inline std::string_view path_name(Path path) {
  switch (path) {
    case Path::Text:
      return "text";
    case Path::Value:
      return "value";
    case Path::Buffered:
      break;
  }
  return "buffered";
}

template <class C>
using Value = codec::ValueOf<C>;

// The buffered form of a well-formed text (document order).
inline json::BufferedValue buffered(std::string_view text) {
  json::TextReader reader(text);
  return *json::BufferedValue::read(reader);
}

// A buffered byte string, which JSON text cannot give.
inline json::BufferedValue bytes(std::string_view content) {
  json::BufferedValue value;
  value.kind = json::BufferedValue::Kind::Bytes;
  value.text = std::string(content);
  return value;
}

template <class C>
std::string written(const Value<C>& value) {
  std::string out;
  json::JsonWriter writer(out);
  C::write(writer, value);
  return out;
}

template <class C>
void decode_with(json::Source& source, void* out) {
  static_cast<std::optional<Value<C>>*>(out)->emplace(C::read(source));
}

// "= <written text>" after a read, or the error: its whole text (with the
// position on the text path) when `positions`, else its message.
template <class C>
std::string outcome(std::optional<json::Error> error, const std::optional<Value<C>>& value,
                    bool positions) {
  if (error) return positions ? error->text() : error->message();
  return "= " + written<C>(*value);
}

// Reads `text` with the codec C along `path`.
template <class C>
std::string read_with(Path path, std::string_view text, bool positions = false) {
  std::optional<Value<C>> out;
  std::optional<json::Error> error;
  switch (path) {
    case Path::Text:
      error = json::run_text(text, &decode_with<C>, &out);
      break;
    case Path::Value: {
      auto value = json::parse_json(text);
      if (!value) return "bad test input: " + value.error().text();
      error = json::run_value(*value, &decode_with<C>, &out);
      break;
    }
    case Path::Buffered:
      error = json::run_buffered(buffered(text), &decode_with<C>, &out);
      break;
  }
  return outcome<C>(std::move(error), out, positions);
}

template <class C>
std::string read_buffered_with(json::BufferedValue value) {
  std::optional<Value<C>> out;
  auto error = json::run_buffered(std::move(value), &decode_with<C>, &out);
  return outcome<C>(std::move(error), out, false);
}

// Reads the declared type T from `text` along `path` through its entry
// points: "= <written>" or the error's whole text.
//
// Each path's read is looked at where it is made, never assigned: an
// assignment of std::expected<T, json::Error> compiles T's moves and copies
// (its variants' among them) in every test that reads a T.
template <class T>
std::string declared_outcome(const std::expected<T, json::Error>& read) {
  if (!read) return read.error().text();
  return "= " + json::to_json(*read);
}

template <class T>
std::string read_declared(Path path, std::string_view text) {
  switch (path) {
    case Path::Text:
      return declared_outcome(json::from_text<T>(text));
    case Path::Value: {
      auto value = json::parse_json(text);
      if (!value) return "bad test input: " + value.error().text();
      return declared_outcome(json::from_value<T>(*value));
    }
    case Path::Buffered:
      return declared_outcome(json::from_buffered<T>(buffered(text)));
  }
  return json::Error::custom("unread").text();
}

// One row of a table over several codecs.
using Reader = std::string (*)(Path, std::string_view, bool);

}  // namespace kova::contracts::json_test
