// What the node's own day read finds on the local-domains reader.
#pragma once

#include <utility>
#include <vector>

#include "kova/contracts/calendar.h"
#include "kova/contracts/timestamp.h"
#include "kova/node_host/calendar_port.h"
#include "kova/node_host/local_reads.h"

namespace kova::node_host {

// The day: its tasks, whether the calendar could be read, and its events
// of the two days on either side of the moment read (the day screen keeps
// today's).
struct DayRead {
  TaskRead tasks;
  bool events_read = false;
  std::vector<contracts::calendar::CalendarEvent> events{};
  friend bool operator==(const DayRead&, const DayRead&) = default;
};

// Seconds on either side of the moment the day read takes events from.
inline constexpr std::int64_t kDayReadEventSeconds = 2 * 86'400;

// The day as the local-domains reader reads it for the day screen at
// `now`: the events of the desktop's calendar while it grants access, else
// those of the local calendar document.
[[nodiscard]] inline DayRead read_day_on(const store::SqliteStore& store, CalendarPort& calendar,
                                         contracts::Timestamp now) {
  // In slices: the opening's read of a large store, which finds every page
  // cold, keeps a request's job from the store only one slice long.
  DayRead day{.tasks = read_tasks_in_slices(store), .events_read = false};
  const auto from = contracts::Timestamp::from_parts(now.seconds() - kDayReadEventSeconds, 0);
  const auto to = contracts::Timestamp::from_parts(now.seconds() + kDayReadEventSeconds, 0);
  if (!from || !to) return day;
  if (calendar.permission() == CalendarAccess::Granted) {
    if (auto events = calendar.read_events(*from, *to)) {
      day.events = *std::move(events);
      day.events_read = true;
    }
  } else if (auto local = local_calendar_events(store, *from, *to)) {
    day.events = *std::move(local);
    day.events_read = true;
  }
  return day;
}

}  // namespace kova::node_host
