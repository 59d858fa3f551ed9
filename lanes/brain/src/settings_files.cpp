/*
 * Converts clock times and 128-bit numbers for the settings files.
 */
#include "settings_files.h"

#include <algorithm>
#include <array>

namespace kova::brain::settings_files {

std::uint64_t unix_ms(std::chrono::system_clock::time_point now) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::string decimal_u128(std::uint64_t high, std::uint64_t low) {
  // Four 32-bit limbs, most significant first, divided by ten until zero.
  std::array<std::uint64_t, 4> limbs = {high >> 32, high & 0xFFFF'FFFF, low >> 32,
                                        low & 0xFFFF'FFFF};
  std::string digits;
  // Runs at least once, so zero gives "0".
  do {
    std::uint64_t remainder = 0;
    for (auto& limb : limbs) {
      // The remainder is at most 9, so value fits 64 bits. For 2^32 the last limb sees (1 << 32) |
      // 0 = 4294967296, leaving 429496729 and the digit 6.
      const std::uint64_t value = (remainder << 32) | limb;
      limb = value / 10;
      remainder = value % 10;
    }
    digits += static_cast<char>('0' + remainder);
  } while (std::any_of(limbs.begin(), limbs.end(), [](std::uint64_t l) { return l != 0; }));
  std::reverse(digits.begin(), digits.end());
  return digits;
}

}  // namespace kova::brain::settings_files
