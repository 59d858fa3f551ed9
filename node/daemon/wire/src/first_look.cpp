#include "first_look.h"

#include <utility>

namespace kova::wire::internal {

using json::BufferedValue;
using json::Error;
using json::TokenKind;

std::optional<TokenKind> first_token(std::string_view text) {
  json::TextReader reader(text);
  auto kind = reader.peek();
  if (!kind) return std::nullopt;
  return *kind;
}

// The envelope reader takes its keys in document order, skips those it does
// not name (checking their syntax) and reads "version" as a number; the
// client message is a closed record of "id" and "request". A read that
// succeeds has read all of the text, so a syntax error anywhere fails it.
bool client_envelope_fails(std::string_view text) {
  json::TextReader reader(text);
  const auto kind = reader.peek();
  if (!kind) return true;
  if (*kind == TokenKind::Array) {
    if (!reader.begin_array() || !reader.next_element().value_or(false)) return true;
    return reader.peek() != TokenKind::Number;
  }
  if (*kind != TokenKind::Object || !reader.begin_object()) return true;
  bool version = false;
  for (;;) {
    const auto key = reader.next_key();
    if (!key || !*key) return true;  // a syntax error, or no body
    if (**key == "body") break;
    if (**key == "version") {
      if (version || reader.peek() != TokenKind::Number) return true;
      version = true;
    }
    if (!reader.skip_value()) return true;
  }
  const auto body = reader.peek();
  if (body == TokenKind::Array) return false;
  if (body != TokenKind::Object || !reader.begin_object()) return true;
  const auto first = reader.next_key();
  return !first || !*first || (**first != "id" && **first != "request");
}

// The record reader skips the keys it does not name, checking their syntax,
// and after the closing brace names the first missing field.
std::optional<Error> node_envelope_refusal(std::string_view text) {
  // Any other value from_text's own first step refuses, from the
  // envelope's declaration.
  if (first_token(text) != TokenKind::Object) return std::nullopt;
  json::TextReader reader(text);
  if (auto begun = reader.begin_object(); !begun) return std::move(begun.error());
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::move(key.error());
    if (!*key) return Error::missing_field("version").at(reader.position());
    if (**key == "version" || **key == "body") return std::nullopt;
    if (auto skipped = reader.skip_value(); !skipped) return std::move(skipped.error());
  }
}

// The internally tagged reader takes the tag from an object's "kind" entry
// (every other entry is held aside unread) or from an array's first
// element, which must be a string since Request is tagged by name; the
// errors of a buffered read carry no position.
std::optional<Error> request_shape_refusal(const BufferedValue& value) {
  constexpr std::string_view kTag = "kind";
  switch (value.kind) {
    case BufferedValue::Kind::Map:
      for (const auto& [key, entry] : value.map) {
        if (key.kind == BufferedValue::Kind::String && key.text == kTag) return std::nullopt;
      }
      return Error::missing_field(kTag);
    case BufferedValue::Kind::Seq:
      if (value.seq.empty()) return Error::missing_field(kTag);
      if (value.seq.front().kind == BufferedValue::Kind::String) return std::nullopt;
      return Error::invalid_type(value.seq.front().unexpected(), "variant identifier");
    default:
      return Error::invalid_type(value.unexpected(), "internally tagged enum Request");
  }
}

}  // namespace kova::wire::internal
