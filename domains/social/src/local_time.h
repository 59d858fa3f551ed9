// Wall times of the machine's time zone (glibc localtime_r and mktime with
// the zone the TZ variable or the system names).
#pragma once

#include <optional>
#include <string>

#include "kova/contracts/timestamp.h"

namespace kova::social::local_time {

// A wall time: year, month 1..12, day 1..31, hour 0..23, minute 0..59.
struct WallTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
};

// The one UTC instant the wall time names; none when it does not exist (a
// spring-forward gap), exists twice (a fall-back overlap) or cannot be
// converted.
[[nodiscard]] std::optional<contracts::Timestamp> to_utc(const WallTime& wall);

// The instant as local "%d.%m %H:%M"; none when it cannot be converted.
[[nodiscard]] std::optional<std::string> day_month_time(contracts::Timestamp instant);

}  // namespace kova::social::local_time
