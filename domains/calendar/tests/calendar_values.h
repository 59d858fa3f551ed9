// Events and instants shared by the calendar tests.
#pragma once

#include <cstdint>
#include <string>

#include "kova/contracts/calendar.h"

namespace kova::calendar::test_values {

namespace cal = contracts::calendar;

// The UTC instant y-mo-d h:mi:s.
inline contracts::Timestamp at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0,
                               std::uint32_t nanos = 0) {
  const auto date = contracts::CivilDate::from_ymd(y, mo, d);
  return *contracts::Timestamp::from_parts(
      date->days_since_epoch() * 86'400 + std::int64_t{h} * 3600 + mi * 60 + s, nanos);
}

// A valid timed event on 10 March 2025 from h:mi for `minutes` minutes.
inline cal::CalendarEvent timed(std::string uid, int h = 9, int mi = 0, int minutes = 60) {
  cal::CalendarEvent event;
  event.uid = std::move(uid);
  event.title = "Встреча";
  event.start = at(2025, 3, 10, h, mi);
  event.end = *contracts::Timestamp::from_parts(event.start.seconds() + minutes * 60, 0);
  return event;
}

// A valid all-day event covering `days` days from 10 March 2025.
inline cal::CalendarEvent all_day(std::string uid, int days = 1) {
  cal::CalendarEvent event = timed(std::move(uid));
  event.all_day = true;
  event.start = at(2025, 3, 10);
  event.end = *contracts::Timestamp::from_parts(event.start.seconds() + days * 86'400, 0);
  return event;
}

}  // namespace kova::calendar::test_values
