// Times and records of the phone rules' tests, in Moscow's offset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kova/contracts/calendar.h"
#include "kova/contracts/day.h"
#include "kova/contracts/timestamp.h"
#include "kova/core/spoken_time.h"

namespace kova::phone::testing {

inline constexpr std::int32_t kMoscow = 3 * 3600;

// The instant of the local wall time 2026-12-20 (or the day given) in Moscow.
inline contracts::Timestamp moscow(int hour, int minute, int second = 0, unsigned day = 20,
                                   unsigned month = 12) {
  const auto date = contracts::CivilDate::from_ymd(2026, month, day);
  const std::int64_t local =
      date->days_since_epoch() * 86400 + hour * 3600 + minute * 60 + second;
  return *contracts::Timestamp::from_parts(local - kMoscow, 0);
}

inline core::LocalNow moscow_now(int hour, int minute, int second = 0) {
  return core::LocalNow{.utc = moscow(hour, minute, second), .offset_seconds = kMoscow};
}

inline contracts::day::TaskProjection day_task(
    const std::string& title, std::optional<contracts::Timestamp> due,
    contracts::day::TaskState state = contracts::day::TaskState::Open) {
  contracts::day::TaskProjection task{
      .task_id = contracts::TaskId{contracts::Uuid::new_v4()},
      .day_id = *contracts::CivilDate::from_ymd(2026, 12, 20),
      .title = *contracts::day::TaskTitle::try_new(title),
      .due_at = due,
      .state = state,
      .task_revision = 1,
      .created_at = moscow(8, 0),
      .updated_at = moscow(8, 0),
      .completed_at = std::nullopt,
      .due_fired_at = std::nullopt,
      .recurrence = std::nullopt,
      .project_id = std::nullopt,
      .removed_at = std::nullopt};
  return task;
}

inline contracts::calendar::CalendarEvent timed_event(const std::string& title,
                                                      contracts::Timestamp start,
                                                      contracts::Timestamp end) {
  contracts::calendar::CalendarEvent event;
  event.uid = "uid-" + title;
  event.title = title;
  event.start = start;
  event.end = end;
  return event;
}

}  // namespace kova::phone::testing
