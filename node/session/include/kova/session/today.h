// The day screen: what is left to do today and what was done today, read
// from the day's tasks at the local time now.
//
//   auto offer = [&](SessionAction a) { return offers.offer(std::move(a)); };
//   wire::NodeView view = today_view(TodayRead{.tasks = tasks}, now, offer);
//   // name "Суббота, 7 марта", line "На сегодня 2 задачи. Первая — Хлеб.",
//   // column "Задачи на сегодня" with one row per task of today, caption
//   // "Сегодня · 2 события" over a timeline of today's events
//   wire::NodeView failed = today_view(std::nullopt, now, offer);
//   // only the line "Не смог прочитать день." (mark "failed")
//
// Local dates are taken in the system time zone (the TZ variable and the
// local zone file, as the C library reads them), as the row builders write
// their times.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kova/contracts/calendar.h"
#include "kova/contracts/day.h"
#include "kova/contracts/timestamp.h"
#include "kova/session/session_action.h"
#include "kova/types/action.h"
#include "kova/wire/view.h"

namespace kova::session {

// Registers one action of the screen and returns its offered id; called in
// the order the actions appear (per row: open, then check; the calendar
// action last).
using OfferAction = std::function<types::ActionId(SessionAction action)>;

// What a day read brought: every task the store holds (removed ones are
// skipped here), whether the calendar could be read and the calendar events
// read around today (those of other days are left out here).
struct TodayRead {
  std::span<const contracts::day::TaskProjection> tasks;
  bool calendar_read = false;
  std::span<const contracts::calendar::CalendarEvent> events = {};
};

// The line of a day read that failed.
inline constexpr std::string_view kDayReadFailedLine = "Не смог прочитать день.";

// The tasks of today, in the order the day screen lists them: the open
// tasks due today or earlier, or without a due time and belonging to today
// (those without a due time first, then by due time, stable); then the
// tasks completed today, in the order read. Removed tasks are left out.
[[nodiscard]] std::vector<const contracts::day::TaskProjection*> today_tasks(
    std::span<const contracts::day::TaskProjection> tasks, contracts::Timestamp now);

// Today's events, in the order the day screen shows them: those whose local
// start date is today or earlier and whose local end date is today or
// later, the all-day ones first, then by start (stable).
[[nodiscard]] std::vector<const contracts::calendar::CalendarEvent*> today_events(
    std::span<const contracts::calendar::CalendarEvent> events, contracts::Timestamp now);

// The day screen for `read` at `now`, or the failure line when the read
// failed (none). `line`, when given, replaces the screen's own line.
[[nodiscard]] wire::NodeView today_view(std::optional<TodayRead> read, contracts::Timestamp now,
                                        const OfferAction& offer,
                                        std::optional<wire::Line> line = std::nullopt);

}  // namespace kova::session
