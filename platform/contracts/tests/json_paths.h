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
    case Path::Buffered: {
      json::TextReader reader(text);
      auto value = json::BufferedValue::read(reader);
      if (!value) return "bad test input: " + value.error().text();
      error = json::run_buffered(std::move(*value), &decode_with<C>, &out);
      break;
    }
  }
  return outcome<C>(std::move(error), out, positions);
}

template <class C>
std::string read_buffered_with(json::BufferedValue value) {
  std::optional<Value<C>> out;
  auto error = json::run_buffered(std::move(value), &decode_with<C>, &out);
  return outcome<C>(std::move(error), out, false);
}

// One JSON text as a read along `path` takes it: the text itself, its value
// tree or its buffered form.
struct PathInput {
  Path path;
  std::string_view text;
  const json::JsonValue* tree = nullptr;
  json::BufferedValue* buffered = nullptr;
};

// Reads the declared type T from `input` through its entry point for the
// path. Each path's read is returned where it is made, never assigned: an
// assignment of std::expected<T, json::Error> compiles T's moves and copies
// (its variants' among them) in every test that reads a T. It is inlined
// into its callers, the build's -O0 notwithstanding: a body of its own for
// each type read doubled the code of a read.
template <class T>
[[gnu::always_inline]] inline std::expected<T, json::Error> read_input(const PathInput& input) {
  switch (input.path) {
    case Path::Text:
      return json::from_text<T>(input.text);
    case Path::Value:
      return json::from_value<T>(*input.tree);
    case Path::Buffered:
      break;
  }
  return json::from_buffered<T>(std::move(*input.buffered));
}

// The outcome of a read of T: "= <written>", or the error's whole text
// (with the position on the text path) when `whole`, else its message.
// Only this is compiled for each type; read_on prepares its input.
template <class T>
std::string outcome_of(const PathInput& input, bool whole) {
  const std::expected<T, json::Error> read = read_input<T>(input);
  if (!read) return whole ? read.error().text() : read.error().message();
  return "= " + json::to_json(*read);
}

using OutcomeFn = std::string (*)(const PathInput&, bool);

// Prepares `text` for `path` and reads it with `outcome`.
inline std::string read_on(Path path, std::string_view text, bool whole, OutcomeFn outcome) {
  switch (path) {
    case Path::Text:
      return outcome({path, text}, whole);
    case Path::Value: {
      const auto tree = json::parse_json(text);
      if (!tree) return "bad test input: " + tree.error().text();
      return outcome({path, text, &*tree}, whole);
    }
    case Path::Buffered: {
      json::TextReader reader(text);
      auto value = json::BufferedValue::read(reader);
      if (!value) return "bad test input: " + value.error().text();
      return outcome({path, text, nullptr, &*value}, whole);
    }
  }
  const json::Error unread = json::Error::custom("unread");
  return whole ? unread.text() : unread.message();
}

// Reads the declared type T from `text` along `path` through its entry
// points: "= <written>" or the error's whole text.
template <class T>
std::string read_declared(Path path, std::string_view text) {
  return read_on(path, text, true, &outcome_of<T>);
}

// One row of a table over several codecs.
using Reader = std::string (*)(Path, std::string_view, bool);

}  // namespace kova::contracts::json_test
