// Local wall time in one fixed offset, shared by the phone rules.
#pragma once

#include <cstdint>
#include <string>

#include "kova/contracts/timestamp.h"

namespace kova::phone::local_clock {

inline constexpr std::int64_t kSecondsPerDay = 86400;

// Whole seconds of local wall time since the epoch.
[[nodiscard]] inline std::int64_t local_seconds(const contracts::Timestamp& utc,
                                                std::int32_t offset_seconds) noexcept {
  return utc.seconds() + offset_seconds;
}

// Days since the epoch of the local date, rounded towards the past.
[[nodiscard]] inline std::int64_t local_day(const contracts::Timestamp& utc,
                                            std::int32_t offset_seconds) noexcept {
  const std::int64_t s = local_seconds(utc, offset_seconds);
  return s >= 0 ? s / kSecondsPerDay : -((-s + kSecondsPerDay - 1) / kSecondsPerDay);
}

// "%H:%M" of the local wall time.
[[nodiscard]] std::string hour_minute(const contracts::Timestamp& utc, std::int32_t offset_seconds);

// "%d.%m %H:%M" of the local wall time.
[[nodiscard]] std::string day_month_hour_minute(const contracts::Timestamp& utc,
                                                std::int32_t offset_seconds);

}  // namespace kova::phone::local_clock
