// What the context reads share.
#pragma once

#include <cstdint>
#include <limits>

namespace kova::work_storage::context {

// An unsigned count or number as a SQLite integer; past the signed range it
// stands at the largest one, which no stored value exceeds.
[[nodiscard]] inline std::int64_t sql_integer(std::uint64_t value) noexcept {
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return value > kLargest ? std::numeric_limits<std::int64_t>::max()
                          : static_cast<std::int64_t>(value);
}

}  // namespace kova::work_storage::context
