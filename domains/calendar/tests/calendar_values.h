// Events and instants shared by the calendar tests.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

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

// A random valid event: texts mixing the characters that need escaping,
// folding or trimming, and times either whole days or whole seconds.
inline cal::CalendarEvent random_event(std::mt19937& rng, int index) {
  static const std::vector<std::string> pieces = {"a", "Я", " ", ",", ";",      "\\", "€",
                                                  "𝄞", "z", "ё", ":", "\u00a0", "N"};
  auto text = [&](int max_pieces, bool line_feeds) {
    std::string out;
    const int n = std::uniform_int_distribution<int>(0, max_pieces)(rng);
    for (int i = 0; i < n; ++i) {
      if (line_feeds && rng() % 9 == 0) {
        out += '\n';
      } else {
        out += pieces[rng() % pieces.size()];
      }
    }
    return out;
  };
  cal::CalendarEvent event;
  event.uid = "u" + std::to_string(index) + text(20, false);
  event.title = "t" + text(120, false);
  event.location = text(60, false);
  event.notes = text(200, true);
  event.all_day = rng() % 3 == 0;
  const std::int64_t day = std::uniform_int_distribution<std::int64_t>(-700'000, 2'900'000)(rng);
  if (event.all_day) {
    event.start = *kova::contracts::Timestamp::from_parts(day * 86'400, 0);
    event.end = *kova::contracts::Timestamp::from_parts((day + 1 + rng() % 366) * 86'400, 0);
  } else {
    const std::int64_t start = day * 86'400 + rng() % 86'400;
    event.start = *kova::contracts::Timestamp::from_parts(start, 0);
    event.end = *kova::contracts::Timestamp::from_parts(start + 1 + rng() % 31'708'799, 0);
  }
  switch (rng() % 3) {
    case 0:
      event.availability = cal::EventAvailability::Busy;
      break;
    case 1:
      event.availability = cal::EventAvailability::Free;
      break;
    default:
      break;
  }
  if (rng() % 4 == 0) event.alarms = {5, 30};
  if (rng() % 4 == 0) event.calendar = "Home";
  if (rng() % 5 == 0) event.recurrence = cal::Recurrence{};
  if (rng() % 5 == 0) event.occurrence = event.start;
  event.read_only = rng() % 2 == 0;
  return event;
}

}  // namespace kova::calendar::test_values
