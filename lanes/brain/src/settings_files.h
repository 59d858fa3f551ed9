// Small helpers the brain's settings files share.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace kova::brain::settings_files {

// Milliseconds since 1970-01-01 UTC; 0 for an earlier clock.
[[nodiscard]] std::uint64_t unix_ms(std::chrono::system_clock::time_point now);

// The 128-bit number high * 2^64 + low in decimal digits.
[[nodiscard]] std::string decimal_u128(std::uint64_t high, std::uint64_t low);

}  // namespace kova::brain::settings_files
