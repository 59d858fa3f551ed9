#include "kova/json/first_step.h"

#include <algorithm>
#include <string>
#include <utility>

#include "kova/base/utf8.h"

namespace kova::json {

Error refuse_next(TextReader& reader, std::string_view expected) {
  auto found = reader.describe_next();
  if (!found) return std::move(found.error());
  return Error::invalid_type(*found, expected).at(reader.position());
}

// Each step makes the reader's calls in the order the record reader and the
// first field's codec make them, so that an error comes out with the same
// text at the same place.
std::optional<Error> first_step_refusal(std::string_view text, const RecordLook& record) {
  TextReader reader(text);
  const auto kind = reader.peek();
  if (!kind) return kind.error();
  if (*kind == TokenKind::Object) {
    if (record.open) return std::nullopt;
    if (auto begun = reader.begin_object(); !begun) return std::move(begun.error());
    const auto key = reader.next_key();
    if (!key) return key.error();
    // "{}" refuses with the first missing field, which the reader names.
    if (!*key || std::ranges::find(record.keys, **key) != record.keys.end()) return std::nullopt;
    return Error::unknown_field(base::utf8::to_valid(**key), record.keys).at(reader.position());
  }
  if (*kind != TokenKind::Array || !record.array_form) {
    return refuse_next(reader, "struct " + std::string(record.name));
  }
  if (record.first == FirstValue::Any) return std::nullopt;
  if (auto begun = reader.begin_array(); !begun) return std::move(begun.error());
  const auto more = reader.next_element();
  if (!more) return more.error();
  // "[]" refuses with the array's length, which the reader words.
  if (!*more) return std::nullopt;
  const auto first = reader.peek();
  if (!first) return first.error();
  switch (record.first) {
    case FirstValue::String:
      if (*first == TokenKind::String) return std::nullopt;
      return refuse_next(reader, "a string");
    case FirstValue::List:
      if (*first == TokenKind::Array) return std::nullopt;
      return refuse_next(reader, "a sequence");
    case FirstValue::U16:
      if (*first == TokenKind::Number) return std::nullopt;
      return refuse_next(reader, "u16");
    case FirstValue::Any:
      break;
  }
  return std::nullopt;
}

}  // namespace kova::json
