// Builders shared by the value tests: buffered values of the kinds that JSON
// text cannot give, and generated object texts.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "kova/json/buffered.h"
#include "kova/json/text_reader.h"

namespace kova::json::test_support {

// The buffered form of a well-formed text.
inline BufferedValue buffered(std::string_view text) {
  TextReader reader(text);
  return *BufferedValue::read(reader);
}

// A value of `kind` with `text` (chars, bytes, none, ...).
inline BufferedValue of_kind(BufferedValue::Kind kind, std::string text = {}) {
  BufferedValue value;
  value.kind = kind;
  value.text = std::move(text);
  return value;
}

// A some or newtype value around `inner`.
inline BufferedValue wrapping(BufferedValue::Kind kind, BufferedValue inner) {
  BufferedValue value = of_kind(kind);
  value.seq.push_back(std::move(inner));
  return value;
}

// The members "k00":0,"k01":1,... of an object with `count` keys (at most
// 100), in ascending or descending key order, without the braces.
inline std::string numbered_members(int count, bool descending = false) {
  std::string text;
  for (int n = 0; n < count; ++n) {
    const int i = descending ? count - 1 - n : n;
    if (n > 0) text += ',';
    text += "\"k";
    text += static_cast<char>('0' + i / 10);
    text += static_cast<char>('0' + i % 10);
    text += "\":" + std::to_string(i);
  }
  return text;
}

}  // namespace kova::json::test_support
