// Test helpers for building texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kova::testkit {

// `piece` written `n` times: repeat("ж", 3) is "жжж".
inline std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// The canonical text of a version-4 UUID numbered `n` in its last byte:
// numbered_uuid(0x2a) is "00000000-0000-4000-8000-00000000002a".
inline std::string numbered_uuid(std::uint8_t n) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string text = "00000000-0000-4000-8000-0000000000";
  text += kDigits[n >> 4];
  text += kDigits[n & 15];
  return text;
}

}  // namespace kova::testkit
