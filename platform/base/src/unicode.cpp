#include "kova/base/unicode.h"

#include <unicode/uchar.h>

#include <cstdint>
#include <cstring>

#include "kova/base/byte_words.h"
#include "kova/base/utf8.h"
#include "kova/base/white_space_bytes.h"

namespace kova::base::unicode {

bool is_alphabetic(char32_t c) noexcept {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}

bool is_numeric(char32_t c) noexcept {
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

namespace {

bool is_ascii_white_space(unsigned char byte) noexcept {
  return byte_words::in_set(kAsciiWhiteSpace, 0, byte) != 0;
}

}  // namespace

std::string_view trim_start(std::string_view text) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // A byte below 0x80 is a character of its own.
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      if (!is_ascii_white_space(byte)) break;
      ++pos;
      continue;
    }
    if (!may_begin_long_white_space(byte)) break;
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
    if (const auto byte = static_cast<unsigned char>(text[end - 1]); byte < 0x80) {
      if (!is_ascii_white_space(byte)) break;
      --end;
      continue;
    }
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0U) == 0x80U) {
      --start;
    }
    if (!may_begin_long_white_space(static_cast<unsigned char>(text[start]))) break;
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
  // A byte below 0x80 is a character of its own, and C2 always begins one
  // (a sequence takes only continuation bytes after its lead): a control
  // character is a byte 00..1F or 7F, or C2 followed by 80..9F. Eight bytes
  // are looked at one by one only when some of them may be one of those.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  const auto control_at = [&](std::size_t pos) noexcept {
    const unsigned char byte = bytes[pos];
    if (byte < 0x20) return !allow_tab_and_line_feed || (byte != 0x09 && byte != 0x0A);
    if (byte == 0x7F) return true;
    return byte == 0xC2 && pos + 1 < size && bytes[pos + 1] >= 0x80 && bytes[pos + 1] <= 0x9F;
  };
  using byte_words::bytes_below;
  using byte_words::kEachByte;
  using byte_words::zero_bytes;
  std::size_t pos = 0;
  for (; size - pos >= 8; pos += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + pos, 8);
    if ((bytes_below(word, 0x20) | zero_bytes(word ^ (kEachByte * 0x7F)) |
         zero_bytes(word ^ (kEachByte * 0xC2))) == 0) {
      continue;
    }
    for (std::size_t i = 0; i < 8; ++i) {
      if (control_at(pos + i)) return true;
    }
  }
  for (; pos < size; ++pos) {
    if (control_at(pos)) return true;
  }
  return false;
}

std::vector<std::string_view> runs_of(std::string_view text, bool (*in_run)(char32_t) noexcept) {
  std::vector<std::string_view> runs;
  std::size_t start = 0;
  bool inside = false;
  for (std::size_t at = 0; at < text.size();) {
    const utf8::Decoded decoded = utf8::decode(text, at);
    const bool member = decoded.valid && in_run(decoded.scalar);
    if (member && !inside) start = at;
    if (!member && inside) runs.push_back(text.substr(start, at - start));
    inside = member;
    at += decoded.length == 0 ? 1 : decoded.length;
  }
  if (inside) runs.push_back(text.substr(start));
  return runs;
}

}  // namespace kova::base::unicode
