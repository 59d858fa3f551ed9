// The bytes that may begin a white-space character, for scans that pass
// over text several bytes at a time without decoding it.
#pragma once

#include <cstdint>

#include "kova/base/byte_words.h"
#include "kova/base/unicode.h"

namespace kova::base::unicode {

// The ASCII white space (tab to carriage return, and space) as a set of
// bytes: a byte is tested with no comparison (under coverage
// instrumentation each costs a call).
inline constexpr byte_words::AsciiSet kAsciiWhiteSpace = [] {
  byte_words::AsciiSet set = 0;
  for (unsigned char c = 0; c < 0x80; ++c) {
    if (is_white_space(c)) set = byte_words::with_byte(set, c);
  }
  return set;
}();

// Whether `byte` may begin a white-space character past ASCII: every one
// of them begins with C2, E1, E2 or E3, so a character that begins with
// any other byte is none, and is not decoded to tell.
[[nodiscard]] constexpr bool may_begin_long_white_space(unsigned char byte) noexcept {
  return byte == 0xC2 || static_cast<unsigned char>(byte - 0xE1) < 3;
}

// The high bit of each byte of `word` that may begin a white-space
// character past ASCII (as may_begin_long_white_space), and of no other.
[[nodiscard]] constexpr std::uint64_t long_white_space_leads(std::uint64_t word) noexcept {
  using byte_words::kEachByte;
  using byte_words::zero_bytes;
  return zero_bytes(word ^ (kEachByte * 0xC2)) | zero_bytes(word ^ (kEachByte * 0xE1)) |
         zero_bytes(word ^ (kEachByte * 0xE2)) | zero_bytes(word ^ (kEachByte * 0xE3));
}

}  // namespace kova::base::unicode
