// Tests of the eight bytes of a 64-bit word at once, each answered in the
// byte's high bit of the result.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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

// `word` with its bytes 'A' to 'Z' in lower case and every other byte as it is.
[[nodiscard]] constexpr std::uint64_t ascii_lowered(std::uint64_t word) noexcept {
  const std::uint64_t low7 = word & (kEachByte * 0x7F);
  const std::uint64_t from_a = low7 + kEachByte * (0x80 - 'A');      // high bit: at least 'A'
  const std::uint64_t past_z = low7 + kEachByte * (0x80 - 'Z' - 1);  // high bit: above 'Z'
  const std::uint64_t upper = from_a & ~past_z & ~word & kHighBits;
  return word | (upper >> 2);
}

// A set of ASCII bytes, bit c for byte c. Picking a byte's bit is one
// shift of the whole value, so the eight bytes of a word are tested with
// neither a comparison nor a table read each (under coverage and
// pointer-overflow instrumentation, each of those costs calls).
__extension__ typedef unsigned __int128 AsciiSet;

[[nodiscard]] constexpr AsciiSet with_byte(AsciiSet set, unsigned char c) noexcept {
  return c < 0x80 ? set | AsciiSet{1} << c : set;
}

// For each combination `bits` below N of the bits of a byte table, the set
// of the ASCII bytes whose `kinds` have one of `bits`.
template <std::size_t N>
[[nodiscard]] constexpr std::array<AsciiSet, N> sets_by_kind(
    const std::array<std::uint8_t, 256>& kinds) noexcept {
  std::array<AsciiSet, N> sets{};
  for (std::size_t bits = 0; bits < N; ++bits) {
    for (unsigned c = 0; c < 0x80; ++c) {
      if ((kinds[c] & bits) != 0) sets[bits] = with_byte(sets[bits], static_cast<unsigned char>(c));
    }
  }
  return sets;
}

// 1 when byte `c` (below 0x100) is in `set`, else 0; the bytes from 0x80
// on are in it when `high` is 1 and not when it is 0.
[[nodiscard]] constexpr std::uint64_t in_set(AsciiSet set, std::uint64_t high,
                                             std::uint64_t c) noexcept {
  const std::uint64_t above = c >> 7;
  return (static_cast<std::uint64_t>(set >> (c & 127)) & 1 & (above ^ 1)) | (above & high);
}

// Bit k set for each byte k of `word` (the first lowest) in the set, as in_set.
[[nodiscard]] constexpr std::uint64_t bytes_in_set(AsciiSet set, std::uint64_t high,
                                                   std::uint64_t word) noexcept {
  return in_set(set, high, word & 0xFF) | in_set(set, high, (word >> 8) & 0xFF) << 1 |
         in_set(set, high, (word >> 16) & 0xFF) << 2 | in_set(set, high, (word >> 24) & 0xFF) << 3 |
         in_set(set, high, (word >> 32) & 0xFF) << 4 | in_set(set, high, (word >> 40) & 0xFF) << 5 |
         in_set(set, high, (word >> 48) & 0xFF) << 6 | in_set(set, high, word >> 56) << 7;
}

// The `size` bytes at `bytes` (at most eight) as a word, the first lowest,
// zeros after them.
// A size the compiler does not know is read as loads of four, two and one
// bytes by the bits of `size`, never as a copy of that size: such a copy
// keeps the word in memory, which under the address sanitizer gives the
// caller a frame on the sanitizer's own stack and a checked copy call.
[[nodiscard]] inline std::uint64_t load_word(const char* bytes, std::size_t size) noexcept {
  if ((size & 8) != 0) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
    return word;
  }
  std::uint64_t word = 0;
  std::size_t at = 0;
  if ((size & 4) != 0) {
    std::uint32_t piece = 0;
    std::memcpy(&piece, bytes, sizeof piece);
    if constexpr (std::endian::native == std::endian::big) piece = std::byteswap(piece);
    word = piece;
    at = 4;
  }
  if ((size & 2) != 0) {
    std::uint16_t piece = 0;
    std::memcpy(&piece, bytes + at, sizeof piece);
    if constexpr (std::endian::native == std::endian::big) piece = std::byteswap(piece);
    word |= std::uint64_t{piece} << (8 * at);
    at += 2;
  }
  if ((size & 1) != 0) word |= std::uint64_t{static_cast<unsigned char>(bytes[at])} << (8 * at);
  return word;
}

// The position of the first byte of `text` at or after `pos` in the set
// (as in_set), or the size of `text`. REQUIRES: pos <= text.size().
[[nodiscard]] inline std::size_t find_in_set(std::string_view text, std::size_t pos, AsciiSet set,
                                             std::uint64_t high) noexcept {
  const std::size_t size = text.size();
  for (; size - pos >= 8; pos += 8) {
    const std::uint64_t found = bytes_in_set(set, high, load_word(text.data() + pos, 8));
    if (found != 0) return pos + static_cast<std::size_t>(std::countr_zero(found));
  }
  if (pos == size) return size;
  const std::size_t left = size - pos;
  const std::uint64_t found = bytes_in_set(set, high, load_word(text.data() + pos, left)) &
                              ((std::uint64_t{1} << left) - 1);
  return found != 0 ? pos + static_cast<std::size_t>(std::countr_zero(found)) : size;
}

}  // namespace kova::base::byte_words
