// Small text readers shared by the message model and the parser.
#pragma once

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"

namespace kova::sip::text {

// An unsigned decimal number of type T: an optional "+", then digits only,
// within T's range.
template <class T>
[[nodiscard]] std::optional<T> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<T>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return static_cast<T>(value);
}

[[nodiscard]] inline std::string_view trim(std::string_view text) noexcept {
  return base::unicode::trim(text);
}

// The white-space character starting at `pos`, as its byte length, or 0.
[[nodiscard]] inline std::size_t white_space_at(std::string_view text, std::size_t pos) noexcept {
  const unsigned char c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80) return base::unicode::is_white_space(c) ? 1 : 0;
  const base::utf8::Decoded d = base::utf8::decode(text, pos);
  return d.valid && base::unicode::is_white_space(d.scalar) ? d.length : 0;
}

// The pieces of `text` between runs of white space; none for blank text.
[[nodiscard]] inline std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    const std::size_t ws = white_space_at(text, pos);
    if (ws != 0) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
      pos += ws;
    } else {
      if (start == std::string_view::npos) start = pos;
      ++pos;
    }
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

// Calls `piece` for each piece of `text` between the separators `sep`
// (an empty text is one empty piece).
template <class F>
void for_each_piece(std::string_view text, char sep, F&& piece) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(sep, start);
    if (end == std::string_view::npos) {
      piece(text.substr(start));
      return;
    }
    piece(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace kova::sip::text
