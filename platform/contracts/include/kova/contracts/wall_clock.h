// The system's wall clock read as a Timestamp, kept apart from timestamp.h so
// that the many files holding timestamps do not all include <chrono>.
#pragma once

#include <chrono>
#include <cstdint>

#include "kova/contracts/timestamp.h"

namespace kova::contracts {

// The current UTC instant at the clock's full precision; the epoch when the
// clock reads outside the years a Timestamp holds.
[[nodiscard]] inline Timestamp wall_clock_now() noexcept {
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  return Timestamp::from_parts(seconds.count(),
                               static_cast<std::uint32_t>((since - seconds).count()))
      .value_or(Timestamp{});
}

}  // namespace kova::contracts
