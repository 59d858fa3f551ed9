#include "kova/base/unicode.h"

#include <unicode/uchar.h>

#include "kova/base/utf8.h"

namespace kova::base::unicode {

bool is_alphabetic(char32_t c) noexcept {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}

bool is_numeric(char32_t c) noexcept {
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string_view trim_start(std::string_view text) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const utf8::Decoded d = utf8::decode(text, pos);
    if (!d.valid || !is_white_space(d.scalar)) break;
    pos += d.length;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) noexcept {
  // Walk backwards from the end: a byte that is not a continuation byte
  // always starts a subpart when the text is decoded from its start, so the
  // last character is the one decoded from the last such byte, and it is
  // white space only when it is well-formed and reaches the end exactly.
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0U) == 0x80U) {
      --start;
    }
    const utf8::Decoded d = utf8::decode(text, start);
    if (!d.valid || start + d.length != end || !is_white_space(d.scalar)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) noexcept {
  return trim_end(trim_start(text));
}

bool is_trimmed(std::string_view text) noexcept {
  if (text.empty()) return true;
  const utf8::Decoded first = utf8::decode(text, 0);
  if (first.valid && is_white_space(first.scalar)) return false;
  return trim_end(text).size() == text.size();
}

bool is_blank(std::string_view text) noexcept {
  return trim_start(text).empty();
}

bool contains_control(std::string_view text, bool allow_tab_and_line_feed) noexcept {
  for (const char32_t c : utf8::Scalars(text)) {
    if (!is_control(c)) continue;
    if (allow_tab_and_line_feed && (c == 0x09 || c == 0x0A)) continue;
    return true;
  }
  return false;
}

}  // namespace kova::base::unicode
