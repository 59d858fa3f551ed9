// The calendar's periods and grids: where a day, a week or a month starts
// and ends, the slots that events and day tasks take on each day, the week
// and month bodies built from them, and the overview screen that lists one
// period's events and tasks together.
//
//   const CivilDate monday = period_start(date, CalendarSpan::Week);
//   std::vector<Slot> slots = event_slots(event, 0, monday, period_end(date, CalendarSpan::Week));
//   types::Week week = week_body(slots, monday, today, open_slot);
//
// Dates are local calendar dates in the system time zone (the TZ variable
// and the local zone file, as the C library reads them); weeks start on
// Monday.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/contracts/calendar.h"
#include "kova/contracts/day.h"
#include "kova/contracts/timestamp.h"
#include "kova/place_calendar/calendar_actions.h"
#include "kova/session/offers.h"
#include "kova/types/body.h"
#include "kova/wire/view.h"

namespace kova::place_calendar {

// "День", "Неделя", "Месяц".
[[nodiscard]] std::string_view span_name(CalendarSpan span) noexcept;

// The first day of the period that holds `date`: the date, the Monday on or
// before it, or the first of its month.
[[nodiscard]] contracts::CivilDate period_start(contracts::CivilDate date, CalendarSpan span);
// The day after the period's last day.
[[nodiscard]] contracts::CivilDate period_end(contracts::CivilDate date, CalendarSpan span);
// A date of the next period (forward) or of the previous one.
[[nodiscard]] contracts::CivilDate step_date(contracts::CivilDate date, CalendarSpan span,
                                             bool forward);

// `days` days after `date` (before it when negative).
[[nodiscard]] contracts::CivilDate add_days(contracts::CivilDate date, std::int64_t days);

// A moment in local time: its date and the minute of that day.
struct LocalMoment {
  contracts::CivilDate date{};
  std::uint16_t minute = 0;
  friend bool operator==(const LocalMoment&, const LocalMoment&) = default;
};
[[nodiscard]] LocalMoment local_moment(contracts::Timestamp instant);
// Local midnight at the start of `date`.
[[nodiscard]] contracts::Timestamp local_midnight(contracts::CivilDate date);

// One item placed on one day: `item` is its position in the list it came
// from (the events, or the tasks).
struct Slot {
  enum class Kind : std::uint8_t { Event, Task };
  Kind kind = Kind::Event;
  std::size_t item = 0;
  std::string title{};
  contracts::CivilDate day{};
  std::uint16_t start = 0;  // minutes from the day's midnight, 0 to 1440
  std::uint16_t end = 0;
  friend bool operator==(const Slot&, const Slot&) = default;
};

// The first and the last date of an all-day event: its moments are the UTC
// midnights of its dates, the end one past its last day.
[[nodiscard]] std::pair<contracts::CivilDate, contracts::CivilDate> all_day_dates(
    const contracts::calendar::CalendarEvent& event);

// The slots of an event within [from, to): one per day it touches. An event
// of several days that ends at midnight does not touch its end date.
[[nodiscard]] std::vector<Slot> event_slots(const contracts::calendar::CalendarEvent& event,
                                            std::size_t item, contracts::CivilDate from,
                                            contracts::CivilDate to);
// The date a day task belongs to: the local date of its due time, else its
// day.
[[nodiscard]] contracts::CivilDate task_date(const contracts::day::TaskProjection& task);
// The slot of an open task whose date lies in [from, to): half an hour from
// its due minute (up to midnight), or 0 to 0 without a due time.
[[nodiscard]] std::optional<Slot> task_slot(const contracts::day::TaskProjection& task,
                                            std::size_t item, contracts::CivilDate from,
                                            contracts::CivilDate to);
// Every slot of the events and open tasks within [from, to), by day, then
// start, then title in byte order.
[[nodiscard]] std::vector<Slot> period_slots(
    std::span<const contracts::calendar::CalendarEvent> events,
    std::span<const contracts::day::TaskProjection> tasks, contracts::CivilDate from,
    contracts::CivilDate to);

// The slots of `day`, in order.
[[nodiscard]] std::vector<const Slot*> events_of_day(std::span<const Slot> slots,
                                                     contracts::CivilDate day);
// The grid blocks of `day`: its slots that take time (start before end),
// each with the action `open` offers for it.
using OpenSlot = std::function<types::ActionId(const Slot& slot)>;
[[nodiscard]] std::vector<types::GridEvent> day_event_blocks(std::span<const Slot> slots,
                                                             contracts::CivilDate day,
                                                             const OpenSlot& open);
// The titles of the first `limit` slots.
[[nodiscard]] std::vector<std::string> first_titles(std::span<const Slot* const> slots,
                                                    std::size_t limit);
// Removes every event whose uid is `uid`.
void without_event(std::vector<contracts::calendar::CalendarEvent>& events, std::string_view uid);

// The week from `monday`: "Пн 30" ... "Вс 6", today marked, each day's
// blocks.
[[nodiscard]] types::Week week_body(std::span<const Slot> slots, contracts::CivilDate monday,
                                    contracts::CivilDate today, const OpenSlot& open);
// The month of `first` ("Декабрь 2026"): whole weeks from the Monday on or
// before its first day, each day with its first three titles and how many
// more it has, and the action `open_day` offers for it.
using OpenDay = std::function<types::ActionId(contracts::CivilDate day)>;
[[nodiscard]] types::Month month_body(std::span<const Slot> slots, contracts::CivilDate first,
                                      contracts::CivilDate today, const OpenDay& open_day);

// What the overview's read brought.
struct OverviewInput {
  contracts::CivilDate date{};
  CalendarSpan span = CalendarSpan::Week;
  std::optional<std::vector<contracts::day::TaskProjection>> tasks{};  // none: unreadable
  std::vector<contracts::calendar::CalendarEvent> events{};
  bool events_available = false;
  friend bool operator==(const OverviewInput&, const OverviewInput&) = default;
};

// The most rows a calendar list shows.
inline constexpr std::size_t kCalendarRowLimit = 500;

// The period's events and tasks as a list (and, for a week or a month, its
// grid), with "Раньше" and "Позже"; the retry screen when the tasks could
// not be read.
[[nodiscard]] wire::NodeView calendar_overview_screen(session::Offers& offers,
                                                      const OverviewInput& input,
                                                      contracts::CivilDate today);

}  // namespace kova::place_calendar
