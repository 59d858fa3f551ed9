/*
 * Turns calendar events and tasks into the bodies and rows of a day, week or month overview.
 * Periods are half-open date ranges, from the first day shown up to but not including the day
 * after the last, and the date helpers keep to that form. Events and tasks are first cut into
 * slots, one for each local day they touch, and the slots are then sorted and grouped into week
 * columns or month cells. A slot carries the index of its source item, so the lists it was cut
 * from must stay unchanged until the screen has made its actions. The overview screen ties these
 * steps together and adds the list rows and the earlier and later buttons.
 */
#include "kova/place_calendar/calendar_grid.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <limits>
#include <tuple>
#include <utility>

namespace kova::place_calendar {
namespace {

using contracts::CivilDate;
using contracts::Timestamp;
using contracts::calendar::CalendarEvent;
using contracts::day::TaskProjection;

constexpr std::int64_t kGridDaySeconds = 86'400;
// One past the last minute of a day, used as the exclusive end of a slot that runs to midnight.
constexpr std::uint16_t kGridDayMinutes = 1440;

// Indexed by grid_weekday(), so Monday has to stay first.
constexpr std::array<std::string_view, 7> kGridWeekdays = {"Пн", "Вт", "Ср", "Чт",
                                                           "Пт", "Сб", "Вс"};
// Indexed by the month number less one.
constexpr std::array<std::string_view, 12> kGridMonths = {
    "Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
    "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};

// 0 for Monday ... 6 for Sunday; 1 January 1970 was a Thursday.
std::int64_t grid_weekday(CivilDate date) {
  const std::int64_t days = date.days_since_epoch();
  // In C++ the remainder of a negative number is zero or negative, so 7 is added before the last
  // division to keep dates before 1970 in range. The 3 is Thursday's index. Day 0 gives (0 + 7 +
  // 3) % 7 = 3, Thursday; day -1 gives (-1 + 7 + 3) % 7 = 2, Wednesday.
  return ((days % 7) + 7 + 3) % 7;
}

// Accepts a month number outside 1 to 12 and carries it into the year, which lets period_end() ask
// for "month + 1" in December: month 13 of 2024 becomes month 1 of 2025.
CivilDate grid_first_of_month(std::int64_t year, std::int64_t month) {
  while (month > 12) {
    month -= 12;
    ++year;
  }
  while (month < 1) {
    month += 12;
    --year;
  }
  // A date that cannot be built becomes the default CivilDate instead of an error.
  return CivilDate::from_ymd(year, month, 1).value_or(CivilDate{});
}

// Pads one digit with a zero: 7 gives "07", while 12 stays as it is.
std::string grid_two_digits(unsigned value) {
  std::string text = std::to_string(value);
  if (text.size() < 2) text.insert(0, "0");
  return text;
}

// "%d.%m" and "%d.%m.%Y" of a date.
std::string grid_day_month(CivilDate date) {
  return grid_two_digits(date.day()) + "." + grid_two_digits(date.month());
}
std::string grid_full_date(CivilDate date) {
  return grid_day_month(date) + "." + std::to_string(date.year());
}

// Minutes since midnight as a clock time: 545 gives 9 and 5, so "09:05". The leading zeros also
// matter to the sorting of the overview's entries, which compares these texts.
std::string grid_clock(std::uint16_t minute) {
  return grid_two_digits(minute / 60U) + ":" + grid_two_digits(minute % 60U);
}

}  // namespace

std::string_view span_name(CalendarSpan span) noexcept {
  switch (span) {
    case CalendarSpan::Day:
      return "День";
    case CalendarSpan::Week:
      return "Неделя";
    case CalendarSpan::Month:
      return "Месяц";
  }
  return "День";
}

// A result outside the dates CivilDate can hold returns the given date unchanged, so a loop that
// steps with this function cannot rely on the date having moved.
CivilDate add_days(CivilDate date, std::int64_t days) {
  return CivilDate::from_days_since_epoch(date.days_since_epoch() + days).value_or(date);
}

CivilDate period_start(CivilDate date, CalendarSpan span) {
  switch (span) {
    case CalendarSpan::Day:
      return date;
    case CalendarSpan::Week:
      // Goes back to Monday: a Wednesday has index 2 and moves back two days, a Monday stays where
      // it is.
      return add_days(date, -grid_weekday(date));
    case CalendarSpan::Month:
      return grid_first_of_month(date.year(), date.month());
  }
  return date;
}

// The first day after the period, not its last day. For 15 December 2024 and a month, the start is
// 1 December and month 13 carries over to 1 January 2025.
CivilDate period_end(CivilDate date, CalendarSpan span) {
  const CivilDate start = period_start(date, span);
  switch (span) {
    case CalendarSpan::Day:
      return add_days(start, 1);
    case CalendarSpan::Week:
      return add_days(start, 7);
    case CalendarSpan::Month:
      return grid_first_of_month(start.year(), std::int64_t{start.month()} + 1);
  }
  return add_days(start, 1);
}

CivilDate step_date(CivilDate date, CalendarSpan span, bool forward) {
  // Steps are taken from the start of the period, so the length of a month does not matter: 31
  // January goes forward to 1 February.
  const CivilDate start = period_start(date, span);
  switch (span) {
    case CalendarSpan::Day:
      return add_days(start, forward ? 1 : -1);
    case CalendarSpan::Week:
      return add_days(start, forward ? 7 : -7);
    case CalendarSpan::Month:
      // Going back one day from the first of a month lands on the last day of the month before: 15
      // March gives the end of February. Any day of the wanted month will do, because callers pass
      // the result through period_start() and period_end().
      return forward ? period_end(start, span) : add_days(start, -1);
  }
  return start;
}

// Splits an instant into the local date and the minute of that day, from 0 to 1439; seconds are
// dropped.
LocalMoment local_moment(Timestamp instant) {
  const auto t = static_cast<std::time_t>(instant.seconds());
  std::tm local{};
  // When the local conversion fails, UTC is used so that the fields are still filled.
  if (localtime_r(&t, &local) == nullptr) gmtime_r(&t, &local);
  // std::tm counts years from 1900 and months from 0, while CivilDate takes the full year and
  // months from 1.
  const auto date = CivilDate::from_ymd(std::int64_t{local.tm_year} + 1900,
                                        std::int64_t{local.tm_mon} + 1, local.tm_mday);
  return LocalMoment{.date = date.value_or(instant.utc_date()),
                     .minute = static_cast<std::uint16_t>(local.tm_hour * 60 + local.tm_min)};
}

Timestamp local_midnight(CivilDate date) {
  std::tm local{};
  local.tm_year = date.year() - 1900;
  local.tm_mon = static_cast<int>(date.month()) - 1;
  local.tm_mday = static_cast<int>(date.day());
  // A negative value makes mktime work out whether summer time holds on that date. A fixed 0 or 1
  // could shift midnight by an hour for part of the year.
  local.tm_isdst = -1;
  const std::time_t t = mktime(&local);
  if (t == static_cast<std::time_t>(-1)) {
    // When mktime reports failure, midnight UTC of the same date stands in for local midnight.
    return Timestamp::from_parts(date.days_since_epoch() * kGridDaySeconds, 0)
        .value_or(Timestamp{});
  }
  return Timestamp::from_parts(static_cast<std::int64_t>(t), 0).value_or(Timestamp{});
}

// The first and last day of an all-day event, both inclusive. Its bounds are read as UTC dates and
// its end is exclusive: from 1 May to 3 May covers 1 and 2 May. An end that is not after the start
// gives a single day.
std::pair<CivilDate, CivilDate> all_day_dates(const CalendarEvent& event) {
  const CivilDate first = event.start.utc_date();
  const CivilDate past = event.end.utc_date();
  return {first, first < past ? add_days(past, -1) : first};
}

// Cuts an event into one slot for each local day it touches within [from, to). `item` is copied
// into each slot so that the caller can find the event again.
std::vector<Slot> event_slots(const CalendarEvent& event, std::size_t item, CivilDate from,
                              CivilDate to) {
  const LocalMoment start = local_moment(event.start);
  const LocalMoment end = local_moment(event.end);
  CivilDate first = start.date;
  CivilDate last = end.date;
  if (event.all_day) {
    // Read in local time, a UTC midnight east of UTC falls after the local
    // midnight: the event would reach into the day after its last.
    std::tie(first, last) = all_day_dates(event);
  } else if (start.date < end.date && end.minute == 0) {
    // An event that ends exactly at midnight does not take up the next day. Monday 22:00 to
    // Tuesday 00:00 has Monday as its last day, and its slot there runs from 1320 to 1440.
    last = add_days(end.date, -1);
  }
  std::vector<Slot> slots;
  // Starting at the later of the two dates clips what lies before the period; `to` itself is
  // excluded, while `last` is included.
  for (CivilDate day = std::max(first, from); day < to && !(last < day); day = add_days(day, 1)) {
    Slot slot{.kind = Slot::Kind::Event, .item = item, .title = event.title, .day = day};
    if (event.all_day) {
      slot.start = 0;
      slot.end = kGridDayMinutes;
    } else {
      // Only the first day has the event's own start and only the end day its own end; days
      // between are full. Monday 22:00 to Wednesday 10:00 gives 1320 to 1440, 0 to 1440 and 0 to
      // 600.
      slot.start = day == start.date ? start.minute : 0;
      slot.end = day == end.date ? end.minute : kGridDayMinutes;
      // An end whose clock time is before the start on the same day becomes an empty slot, which
      // day_event_blocks() leaves out.
      slot.end = std::max(slot.end, slot.start);
    }
    slots.push_back(std::move(slot));
    // Leaves before stepping past the last day; at the latest date add_days() returns its
    // argument, and the loop would otherwise repeat that day.
    if (day == last) break;
  }
  return slots;
}

CivilDate task_date(const TaskProjection& task) {
  // A due time decides the day, read in local time; the task's own day counts only without one.
  return task.due_at ? local_moment(*task.due_at).date : task.day_id;
}

std::optional<Slot> task_slot(const TaskProjection& task, std::size_t item, CivilDate from,
                              CivilDate to) {
  // Done and removed tasks get no slot; the overview's list applies the same test, so rows and
  // grid agree.
  if (task.state != contracts::day::TaskState::Open || task.removed_at) return std::nullopt;
  const CivilDate date = task_date(task);
  if (date < from || !(date < to)) return std::nullopt;
  Slot slot{.kind = Slot::Kind::Task, .item = item, .title = task.title.str(), .day = date};
  // A task has a due moment but no length, so it is drawn 30 minutes long and cut at midnight:
  // 23:45 is minute 1425, and 1455 is lowered to 1440. Without a due time the slot keeps its
  // default start and end.
  if (task.due_at) {
    slot.start = local_moment(*task.due_at).minute;
    slot.end = static_cast<std::uint16_t>(std::min<int>(slot.start + 30, kGridDayMinutes));
  }
  return slot;
}

// Builds the sorted slots of a whole period. An item index refers to `events` or to `tasks`
// depending on the slot's kind, so a lookup needs the kind first.
std::vector<Slot> period_slots(std::span<const CalendarEvent> events,
                               std::span<const TaskProjection> tasks, CivilDate from,
                               CivilDate to) {
  std::vector<Slot> slots;
  for (std::size_t i = 0; i < events.size(); ++i) {
    for (Slot& slot : event_slots(events[i], i, from, to)) slots.push_back(std::move(slot));
  }
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    if (auto slot = task_slot(tasks[i], i, from, to)) slots.push_back(*std::move(slot));
  }
  // The sort is stable and events were added first, so an event comes before a task with the same
  // day, start and title.
  std::ranges::stable_sort(slots, [](const Slot& a, const Slot& b) {
    if (a.day != b.day) return a.day < b.day;
    if (a.start != b.start) return a.start < b.start;
    return a.title < b.title;
  });
  return slots;
}

// The pointers lead into `slots`, so they hold only while that storage is alive and unchanged. The
// order of `slots` is kept.
std::vector<const Slot*> events_of_day(std::span<const Slot> slots, CivilDate day) {
  std::vector<const Slot*> found;
  for (const Slot& slot : slots) {
    if (slot.day == day) found.push_back(&slot);
  }
  return found;
}

std::vector<types::GridEvent> day_event_blocks(std::span<const Slot> slots, CivilDate day,
                                               const OpenSlot& open) {
  std::vector<types::GridEvent> blocks;
  for (const Slot* slot : events_of_day(slots, day)) {
    // A slot without length has no height in the grid. It is skipped before `open` is called, so
    // no action is offered for it.
    if (!(slot->start < slot->end)) continue;
    blocks.push_back(types::GridEvent{
        .title = slot->title, .start = slot->start, .end = slot->end, .open = open(*slot).value()});
  }
  return blocks;
}

std::vector<std::string> first_titles(std::span<const Slot* const> slots, std::size_t limit) {
  std::vector<std::string> titles;
  for (std::size_t i = 0; i < slots.size() && i < limit; ++i) titles.push_back(slots[i]->title);
  return titles;
}

// Removes all events with this uid and does nothing when there is none. The import uses it to drop
// the old copy before adding the new one.
void without_event(std::vector<CalendarEvent>& events, std::string_view uid) {
  std::erase_if(events, [&](const CalendarEvent& event) { return event.uid == uid; });
}

// Builds seven columns from `monday` on, including days without events. The label's weekday is
// worked out from each date, for example "Пн 6".
types::Week week_body(std::span<const Slot> slots, CivilDate monday, CivilDate today,
                      const OpenSlot& open) {
  types::Week week;
  for (std::int64_t i = 0; i < 7; ++i) {
    const CivilDate day = add_days(monday, i);
    week.days.push_back(types::WeekDay{
        .label = std::string(kGridWeekdays[static_cast<std::size_t>(grid_weekday(day))]) + " " +
                 std::to_string(day.day()),
        .today = day == today,
        .events = day_event_blocks(slots, day, open)});
  }
  return week;
}

// Builds whole weeks that cover the month holding `first`. June 2024 begins on a Saturday, so the
// first row starts on Monday 27 May; Monday 1 July is no longer before `next`, which leaves five
// rows.
types::Month month_body(std::span<const Slot> slots, CivilDate first, CivilDate today,
                        const OpenDay& open_day) {
  const CivilDate start = period_start(first, CalendarSpan::Month);
  const CivilDate next = period_end(start, CalendarSpan::Month);
  types::Month month{
      .title = std::string(kGridMonths[start.month() - 1]) + " " + std::to_string(start.year()),
      .weeks = {}};
  for (CivilDate monday = period_start(start, CalendarSpan::Week); monday < next;
       monday = add_days(monday, 7)) {
    std::vector<types::MonthDay> days;
    for (std::int64_t i = 0; i < 7; ++i) {
      const CivilDate day = add_days(monday, i);
      const std::vector<const Slot*> of_day = events_of_day(slots, day);
      // A cell shows three titles and counts the rest: five entries give three titles and 2 more.
      const std::size_t more = of_day.size() > 3 ? of_day.size() - 3 : 0;
      days.push_back(types::MonthDay{.day = static_cast<std::uint8_t>(day.day()),
                                     .outside = day < start || !(day < next),
                                     .today = day == today,
                                     .events = first_titles(of_day, 3),
                                     .more = static_cast<std::uint16_t>(std::min<std::size_t>(
                                         more, std::numeric_limits<std::uint16_t>::max())),
                                     .open = open_day(day).value()});
    }
    month.weeks.push_back(std::move(days));
  }
  return month;
}

wire::NodeView calendar_overview_screen(session::Offers& offers, const OverviewInput& input,
                                        CivilDate today) {
  using Kind = wire::NodeView::Kind;
  // Without the tasks no partial overview is shown, even if events were read; the button asks for
  // the same period again.
  if (!input.tasks) {
    wire::NodeView view{
        .kind = Kind::Ack,
        .line = {.text = "Задачи прочитать не удалось.", .mark = wire::Mark::Failed}};
    view.actions.push_back(wire::Action{.id = offers.offer(overview_action(input.date, input.span)),
                                        .verb = "Проверить",
                                        .role = wire::Role::Primary});
    return view;
  }
  const CivilDate start = period_start(input.date, input.span);
  const CivilDate end = period_end(input.date, input.span);

  // One list row before it is offered, so that events and tasks can be sorted together first.
  struct Entry {
    std::string time;
    CivilDate date;
    std::string title;
    session::SessionAction open;
    bool event = false;
  };
  std::vector<Entry> entries;
  for (const CalendarEvent& event : input.events) {
    const LocalMoment from = local_moment(event.start);
    CivilDate first = from.date;
    CivilDate last = local_moment(event.end).date;
    if (event.all_day) std::tie(first, last) = all_day_dates(event);
    // Keeps an event that touches the period at all: its first day must lie before the exclusive
    // end and its last day not before the start.
    if (!(first < end) || last < start) continue;
    entries.push_back(Entry{
        .time = event.all_day ? std::string("Весь день") : grid_clock(from.minute),
        .date = std::max(first, start),
        .title = event.title,
        .open = calendar_action(CalendarAction{.kind = CalendarAction::Kind::Open, .event = event}),
        .event = true});
  }
  for (const TaskProjection& task : *input.tasks) {
    if (task.state != contracts::day::TaskState::Open || task.removed_at) continue;
    const CivilDate date = task_date(task);
    if (date < start || !(date < end)) continue;
    entries.push_back(
        Entry{.time = task.due_at ? grid_clock(local_moment(*task.due_at).minute)
                                  : std::string("Без времени"),
              .date = date,
              .title = task.title.str(),
              .open = session::action::OpenTask{.task = task, .edit = contracts::Uuid::new_v4()},
              .event = false});
  }
  // Times are compared as text. Padded clock times sort correctly, and Cyrillic letters come after
  // digits in UTF-8, so a day runs "09:05", "14:00", "Без времени", "Весь день".
  std::ranges::stable_sort(entries, [](const Entry& a, const Entry& b) {
    if (a.date != b.date) return a.date < b.date;
    return a.time < b.time;
  });

  wire::NodeView view{.kind = Kind::List};
  view.name = std::string(span_name(input.span));
  // The end is exclusive, so the caption steps back one day to name the last day shown.
  view.caption = grid_full_date(start) + " — " + grid_full_date(add_days(end, -1));
  if (input.events_available) {
    view.line = {.text = entries.empty() ? "На этот период ничего не записано."
                                         : "Вижу события и задачи на этот период.",
                 .mark = wire::Mark::None};
  } else {
    view.line = {.text = "События календаря пока недоступны; показываю задачи.",
                 .mark = wire::Mark::Offline};
  }
  for (std::size_t i = 0; i < entries.size() && i < kCalendarRowLimit; ++i) {
    Entry& entry = entries[i];
    types::Row row{};
    row.title = entry.title;
    row.detail = entry.time;
    row.meta = grid_day_month(entry.date);
    // Actions are offered only for entries that become rows; those past the row limit register
    // nothing here.
    row.open = offers.offer(std::move(entry.open));
    if (entry.event) row.icon = types::IconName::Event;
    view.rows.push_back(std::move(row));
  }
  // A day is shown by its rows alone, and an empty period gets no grid. The slots come from the
  // full lists, so the row limit does not cut the grid.
  if (!view.rows.empty() && input.span != CalendarSpan::Day) {
    const std::span<const CalendarEvent> events = input.events;
    const std::span<const TaskProjection> tasks = *input.tasks;
    const std::vector<Slot> slots = period_slots(events, tasks, start, end);
    // Called while the grid is built below, so capturing the local spans by reference is enough.
    const OpenSlot open = [&](const Slot& slot) {
      if (slot.kind == Slot::Kind::Event) {
        return offers.offer(calendar_action(
            CalendarAction{.kind = CalendarAction::Kind::Open, .event = events[slot.item]}));
      }
      return offers.offer(
          session::action::OpenTask{.task = tasks[slot.item], .edit = contracts::Uuid::new_v4()});
    };
    if (input.span == CalendarSpan::Week) {
      view.body = types::Body{week_body(slots, start, today, open)};
    } else {
      view.body = types::Body{month_body(slots, start, today, [&](CivilDate day) {
        return offers.offer(overview_action(day, CalendarSpan::Day));
      })};
    }
  }
  if (input.events_available) {
    // This Add carries no event, so CalendarPlace::act() passes it to the scene rather than to
    // add_event().
    view.actions.push_back(
        wire::Action{.id = offers.offer(calendar_action(CalendarAction::Kind::Add)),
                     .verb = "Добавить событие",
                     .role = wire::Role::Primary});
  } else {
    // Close is also what CalendarPlace::act() sends to the scene for the plain "open calendar"
    // action.
    view.actions.push_back(
        wire::Action{.id = offers.offer(calendar_action(CalendarAction::Kind::Close)),
                     .verb = "Открыть календарь",
                     .role = wire::Role::Primary});
  }
  view.actions.push_back(wire::Action{
      .id = offers.offer(overview_action(step_date(input.date, input.span, false), input.span)),
      .verb = "Раньше",
      .role = wire::Role::Quiet});
  view.actions.push_back(wire::Action{
      .id = offers.offer(overview_action(step_date(input.date, input.span, true), input.span)),
      .verb = "Позже",
      .role = wire::Role::Quiet});
  return view;
}

}  // namespace kova::place_calendar
