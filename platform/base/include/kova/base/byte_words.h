// Tests of the eight bytes of a 64-bit word at once, each answered in the
// byte's high bit of the result.
#pragma once

#include <cstdint>

namespace kova::base::byte_words {

// A word of eight `byte`s: kEachByte * 0x7F, kEachByte * '"'.
inline constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighBits = kEachByte * 0x80;

// A high bit for each zero byte of `word`, and for no other byte.
[[nodiscard]] constexpr std::uint64_t zero_bytes(std::uint64_t word) noexcept {
  constexpr std::uint64_t kLow7 = kEachByte * 0x7F;
  return ~(((word & kLow7) + kLow7) | word | kLow7);
}

// A high bit for each byte of `word` below `n` (at most 0x80), and maybe
// for some bytes above the lowest such one: a byte's test borrows from the
// byte below it only when that one is marked itself. So the result is zero
// exactly when no byte is below `n`, and its lowest bit set marks one.
[[nodiscard]] constexpr std::uint64_t bytes_below(std::uint64_t word, std::uint64_t n) noexcept {
  return (word - kEachByte * n) & ~word & kHighBits;
}

}  // namespace kova::base::byte_words
