/*
 * Turns 32 random bytes into a token of 64 lowercase hex digits and compares candidate strings
 * with the stored text. The comparison walks the longer of the two lengths and gathers differences
 * in one accumulator, so a mismatch does not end the loop early.
 */
#include "kova/games/token.h"

#include <algorithm>

namespace kova::games {

GsiSessionToken GsiSessionToken::from_random(const std::array<std::uint8_t, 32>& bytes) {
  static constexpr std::string_view kDigits = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (const std::uint8_t byte : bytes) {
    // High nibble first: byte 0x3f becomes "3f".
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0f]);
  }
  return GsiSessionToken(std::move(text));
}

bool GsiSessionToken::matches(std::string_view candidate) const noexcept {
  if (candidate.size() > 128) return false;
  const std::size_t n = std::max(text_.size(), candidate.size());
  // Unequal lengths alone make the result non-zero: 64 ^ 63 is 127, so a mere prefix fails.
  std::size_t acc = text_.size() ^ candidate.size();
  for (std::size_t i = 0; i < n; ++i) {
    const bool mine = i < text_.size();
    const bool theirs = i < candidate.size();
    const auto a = mine ? static_cast<std::uint8_t>(text_[i]) : std::uint8_t{0};
    const auto b = theirs ? static_cast<std::uint8_t>(candidate[i]) : std::uint8_t{0};
    if (mine && theirs) {
      acc |= static_cast<std::uint8_t>(a ^ b);
    } else if (mine) {
      acc |= static_cast<std::uint8_t>(a ^ 0xff);
    } else {
      acc |= b;
    }
  }
  return acc == 0;
}

}  // namespace kova::games
