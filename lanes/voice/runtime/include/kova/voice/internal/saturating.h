// Diagnostic counters of the voice runtime saturate instead of wrapping.
#pragma once

#include <cstdint>
#include <limits>

namespace kova::voice::internal {

inline void add_saturating(std::uint64_t& counter, std::uint64_t amount) noexcept {
  counter = amount > std::numeric_limits<std::uint64_t>::max() - counter
                ? std::numeric_limits<std::uint64_t>::max()
                : counter + amount;
}

}  // namespace kova::voice::internal
