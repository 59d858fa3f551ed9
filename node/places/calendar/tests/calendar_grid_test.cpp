// The calendar's periods, slots and grids, and the overview built from
// them, as tables in a fixed time zone (Moscow, UTC+3 all year).
#include "kova/place_calendar/calendar_grid.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "zone_test_support.h"

namespace kova::place_calendar {
namespace calendar_grid_test {

using contracts::CivilDate;
using contracts::Timestamp;
using contracts::calendar::CalendarEvent;
using contracts::day::TaskProjection;

// For real dates only: the result of from_ymd is dereferenced without a check.
CivilDate date(int y, int m, int d) {
  return *CivilDate::from_ymd(y, m, d);
}
// The moment of a Moscow wall time.
Timestamp msk(int y, int m, int d, int hour, int minute) {
  // Local seconds minus three hours give UTC. Midnight on 3 December in Moscow is therefore 21:00
  // UTC on the 2nd, which is why the tests below notice any code that takes the day from UTC.
  return *Timestamp::from_parts(
      date(y, m, d).days_since_epoch() * 86400 + hour * 3600 + minute * 60 - 3 * 3600, 0);
}
// The UTC midnight of a date: how an all-day event holds its days.
Timestamp utc_day(int y, int m, int d) {
  // This moment is 03:00 on the Moscow clock. An all-day event of the 4th ends at UTC midnight of
  // the 5th, so reading it in local time would spill three hours into the 5th.
  return *Timestamp::from_parts(date(y, m, d).days_since_epoch() * 86400, 0);
}
// The title doubles as the uid, so two events with the same title share a uid; the test of
// without_event depends on that.
CalendarEvent event(std::string title, Timestamp start, Timestamp end, bool all_day = false) {
  CalendarEvent e;
  // The uid is copied first, because the next line moves the title away.
  e.uid = title;
  e.title = std::move(title);
  e.start = start;
  e.end = end;
  e.all_day = all_day;
  return e;
}
// An open task with a random id, so expectations compare titles and times and never ids. A due of
// nullopt makes it untimed; the title must be one that TaskTitle accepts.
TaskProjection task(std::string title, CivilDate day, std::optional<Timestamp> due) {
  return TaskProjection{.task_id = contracts::TaskId{contracts::Uuid::new_v4()},
                        .day_id = day,
                        .title = *contracts::day::TaskTitle::try_new(std::move(title)),
                        .due_at = due,
                        .state = contracts::day::TaskState::Open,
                        .task_revision = 1,
                        .created_at = Timestamp{},
                        .updated_at = Timestamp{},
                        .completed_at = std::nullopt,
                        .due_fired_at = std::nullopt,
                        .recurrence = std::nullopt,
                        .project_id = std::nullopt,
                        .removed_at = std::nullopt};
}

class CalendarGrid : public ::testing::Test {
 private:
  // gtest builds a new fixture for each test, so the zone object exists before the body runs and
  // goes away after it. The fixed three hours in msk() match this zone.
  node_host::testing::LocalZone zone_{"Europe/Moscow"};
};

TEST_F(CalendarGrid, PeriodsStartEndAndStep) {
  // The end is the first date after the period. back and forward are what step_date returns, which
  // need not be the first day of the neighbouring period.
  struct Case {
    CivilDate at;
    CalendarSpan span;
    CivilDate start, end, back, forward;
  };
  // Steps are taken from the period and not from the date itself: Sunday 6 December goes back to
  // Monday 23 November, not to 29 November. A month steps back to the last day of the one before,
  // so 18 March gives 28 February.
  const std::vector<Case> cases{
      // The week of Sunday 6 December 2026 starts on Monday 30 November.
      {date(2026, 12, 6), CalendarSpan::Week, date(2026, 11, 30), date(2026, 12, 7),
       date(2026, 11, 23), date(2026, 12, 7)},
      // Back from March 2026 lands in February, which starts on the 1st.
      {date(2026, 3, 18), CalendarSpan::Month, date(2026, 3, 1), date(2026, 4, 1),
       date(2026, 2, 28), date(2026, 4, 1)},
      {date(2026, 12, 31), CalendarSpan::Month, date(2026, 12, 1), date(2027, 1, 1),
       date(2026, 11, 30), date(2027, 1, 1)},
      {date(2026, 12, 31), CalendarSpan::Day, date(2026, 12, 31), date(2027, 1, 1),
       date(2026, 12, 30), date(2027, 1, 1)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(period_start(c.at, c.span), c.start);
    EXPECT_EQ(period_end(c.at, c.span), c.end);
    EXPECT_EQ(step_date(c.at, c.span, false), c.back);
    EXPECT_EQ(step_date(c.at, c.span, true), c.forward);
  }
  // Since a step back by a month lands on its last day, period_start has to be applied to get the
  // whole month: 28 February becomes 1 February.
  EXPECT_EQ(
      period_start(step_date(date(2026, 3, 18), CalendarSpan::Month, false), CalendarSpan::Month),
      date(2026, 2, 1));
}

TEST_F(CalendarGrid, SlotsOfEventsAndTasks) {
  struct Case {
    std::string name;
    std::vector<Slot> slots;
    std::vector<std::tuple<CivilDate, int, int>> expected;  // day, start, end
  };
  // The range is half open: 30 November belongs to it and 7 December does not.
  const CivilDate from = date(2026, 11, 30);
  const CivilDate to = date(2026, 12, 7);
  // Minutes count from local midnight: 22:00 is 22 × 60 = 1320, 23:00 is 1380 and 01:30 is 90. An
  // end exactly at midnight is written as 1440 on the earlier day, so no empty slot appears on the
  // next one. An event running over midnight is split, one slot for each day it touches.
  const std::vector<Case> cases{
      {"22:00 to midnight is one slot on its first day",
       event_slots(event("поздно", msk(2026, 12, 2, 22, 0), msk(2026, 12, 3, 0, 0)), 0, from, to),
       {{date(2026, 12, 2), 1320, 1440}}},
      {"over midnight to 01:30 takes two days",
       event_slots(event("ночь", msk(2026, 12, 2, 23, 0), msk(2026, 12, 3, 1, 30)), 0, from, to),
       {{date(2026, 12, 2), 1380, 1440}, {date(2026, 12, 3), 0, 90}}},
      {"an event begun before the period starts on its first day",
       event_slots(event("долго", msk(2026, 11, 28, 10, 0), msk(2026, 11, 30, 9, 0)), 0, from, to),
       {{date(2026, 11, 30), 0, 540}}},
      {"all day takes the whole day, and only its own day",
       event_slots(event("праздник", utc_day(2026, 12, 4), utc_day(2026, 12, 5), true), 0, from,
                   to),
       {{date(2026, 12, 4), 0, 1440}}},
      {"two days all day take both days",
       event_slots(event("выходные", utc_day(2026, 12, 5), utc_day(2026, 12, 7), true), 0, from,
                   to),
       {{date(2026, 12, 5), 0, 1440}, {date(2026, 12, 6), 0, 1440}}},
  };
  for (const Case& c : cases) {
    std::vector<std::tuple<CivilDate, int, int>> got;
    // Only the day and the minutes are compared; the titles and item numbers of the slots are not
    // checked here.
    for (const Slot& slot : c.slots) got.emplace_back(slot.day, slot.start, slot.end);
    EXPECT_EQ(got, c.expected) << c.name;
  }
  // A task due at 23:50 takes 1430 to 1440; one without a due time 0 to 0;
  // a done one none.
  const auto late =
      task_slot(task("поздно", date(2026, 12, 1), msk(2026, 12, 1, 23, 50)), 0, from, to);
  // Stops the test before the optional is dereferenced below.
  ASSERT_TRUE(late);
  // 23:50 is 23 × 60 + 50 = 1430, and the slot stops at 1440, the end of the day, instead of
  // running into 2 December.
  EXPECT_EQ(std::make_pair(late->start, late->end),
            std::make_pair(std::uint16_t{1430}, std::uint16_t{1440}));
  const auto untimed = task_slot(task("когда-нибудь", date(2026, 12, 1), {}), 0, from, to);
  ASSERT_TRUE(untimed);
  // An end of 0 is how an untimed task can be recognised. The week grid leaves such a slot out
  // while the month grid counts it, as the next test shows.
  EXPECT_EQ(untimed->end, 0);
  TaskProjection done = task("сделано", date(2026, 12, 1), {});
  // The same date without a due time gave a slot above, so the completed state alone is what makes
  // this one empty.
  done.state = contracts::day::TaskState::Completed;
  EXPECT_FALSE(task_slot(done, 0, from, to));
  // 7 December is the range's end, which is excluded, so an open task on that date gets no slot.
  EXPECT_FALSE(task_slot(task("позже", date(2026, 12, 7), {}), 0, from, to));
}

TEST_F(CalendarGrid, WeekAndMonthBodies) {
  // Both callbacks count on this one variable, so every id they hand out is different, whichever
  // grid asks for it.
  int offered = 0;
  const OpenSlot open = [&](const Slot&) {
    return *types::ActionId::try_from("a" + std::to_string(++offered));
  };
  const OpenDay open_day = [&](CivilDate) {
    return *types::ActionId::try_from("d" + std::to_string(++offered));
  };
  // Five slots on 3 December, one of them an untimed task.
  const std::vector<CalendarEvent> events{
      event("Б", msk(2026, 12, 3, 10, 0), msk(2026, 12, 3, 11, 0)),
      event("А", msk(2026, 12, 3, 10, 0), msk(2026, 12, 3, 11, 0)),
      event("В", msk(2026, 12, 3, 12, 0), msk(2026, 12, 3, 13, 0)),
      event("Г", msk(2026, 12, 3, 14, 0), msk(2026, 12, 3, 15, 0)),
  };
  const std::vector<TaskProjection> tasks{task("Задача", date(2026, 12, 3), {})};
  // The range is that of December's month grid and not of the month: five full weeks, 35 days,
  // from 30 November up to but not including 4 January. The one list then serves both the week and
  // the month below.
  const std::vector<Slot> slots = period_slots(events, tasks, date(2026, 11, 30), date(2027, 1, 4));
  ASSERT_EQ(slots.size(), 5U);
  EXPECT_EQ(slots[0].title, "Задача");  // start 0 comes first
  EXPECT_EQ(slots[1].title, "А");       // then by title at the same start

  // The slots reach beyond this week, so week_body has to pick its own seven days by date.
  const types::Week week = week_body(slots, date(2026, 11, 30), date(2026, 12, 3), open);
  ASSERT_EQ(week.days.size(), 7U);
  // The label is the weekday and the plain day number, without a month or a leading zero, even
  // where the week crosses from November into December.
  EXPECT_EQ(week.days[0].label, "Пн 30");
  EXPECT_EQ(week.days[6].label, "Вс 6");
  // Index 3 is Thursday the 3rd, counting 30, 1, 2, 3. Today comes in as an argument, so the
  // result does not depend on the clock.
  EXPECT_TRUE(week.days[3].today);
  EXPECT_FALSE(week.days[2].today);
  // The untimed task is not a block of the week.
  ASSERT_EQ(week.days[3].events.size(), 4U);
  EXPECT_EQ(week.days[3].events[0].title, "А");
  // 10:00 is minute 600.
  EXPECT_EQ(week.days[3].events[0].start, 600);

  const types::Month december = month_body(slots, date(2026, 12, 1), date(2026, 12, 3), open_day);
  EXPECT_EQ(december.title, "Декабрь 2026");
  // 1 December 2026 is a Tuesday, so one outside day comes before it: 1 + 31 = 32 cells, which
  // need five rows of seven.
  ASSERT_EQ(december.weeks.size(), 5U);
  EXPECT_EQ(december.weeks[0][0].day, 30);
  EXPECT_TRUE(december.weeks[0][0].outside);
  const types::MonthDay& third = december.weeks[0][3];
  EXPECT_EQ(third.day, 3);
  // A cell names the first three slots in slot order and counts the others: 5 − 3 = 2. The untimed
  // task is included here, unlike in the week grid.
  EXPECT_EQ(third.events, (std::vector<std::string>{"Задача", "А", "Б"}));
  EXPECT_EQ(third.more, 2);
  EXPECT_TRUE(third.open);

  // February 2027 starts on a Monday and has 28 days: four weeks, no day
  // outside.
  const types::Month february = month_body({}, date(2027, 2, 10), date(2026, 12, 3), open_day);
  // The date passed is the 10th and today lies in another month, so the title and the weeks must
  // come from the month of the given date, whatever day of it is passed.
  EXPECT_EQ(february.title, "Февраль 2027");
  ASSERT_EQ(february.weeks.size(), 4U);
  for (const auto& days : february.weeks) {
    for (const types::MonthDay& day : days) EXPECT_FALSE(day.outside);
  }
  EXPECT_EQ(february.weeks[0][0].day, 1);
  // The last cell of the fourth row is the 28th, as 4 × 7 = 28 leaves no room for a day of March.
  EXPECT_EQ(february.weeks[3][6].day, 28);
}

TEST_F(CalendarGrid, TheDayHelpers) {
  // Two slots share 1 January, a timed event and an untimed task, and a third lies on the next
  // day, so each helper has something to leave out.
  const std::vector<Slot> slots{
      {.kind = Slot::Kind::Event,
       .item = 0,
       .title = "a",
       .day = date(2026, 1, 1),
       .start = 0,
       .end = 60},
      {.kind = Slot::Kind::Task,
       .item = 0,
       .title = "b",
       .day = date(2026, 1, 1),
       .start = 0,
       .end = 0},
      {.kind = Slot::Kind::Event,
       .item = 1,
       .title = "c",
       .day = date(2026, 1, 2),
       .start = 0,
       .end = 60},
  };
  // The result holds pointers into slots, so that vector must outlive it and stay unchanged. Tasks
  // of the day are included as well as events.
  const std::vector<const Slot*> first = events_of_day(slots, date(2026, 1, 1));
  EXPECT_EQ(first_titles(first, 1), std::vector<std::string>{"a"});
  // A limit above the number of slots is fine: asking for 5 returns the two there are.
  EXPECT_EQ(first_titles(first, 5), (std::vector<std::string>{"a", "b"}));
  // Only "a" becomes a block: "b" is on the same day but has no time, and "c" belongs to the next
  // day.
  const auto blocks = day_event_blocks(slots, date(2026, 1, 1),
                                       [](const Slot&) { return *types::ActionId::try_from("x"); });
  ASSERT_EQ(blocks.size(), 1U);
  EXPECT_EQ(blocks[0].title, "a");
  std::vector<CalendarEvent> events{event("a", msk(2026, 1, 1, 1, 0), msk(2026, 1, 1, 2, 0)),
                                    event("b", msk(2026, 1, 1, 1, 0), msk(2026, 1, 1, 2, 0)),
                                    event("a", msk(2026, 1, 2, 1, 0), msk(2026, 1, 2, 2, 0))};
  // Removal goes by uid and takes every match: the first and the third event share the uid "a" on
  // different days, and both disappear.
  without_event(events, "a");
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].uid, "b");
}

// Keeps the order of the buttons, so the comparisons below check their order as well as their
// labels.
std::vector<std::string> overview_verbs(const wire::NodeView& view) {
  std::vector<std::string> verbs;
  for (const wire::Action& action : view.actions) verbs.push_back(action.verb);
  return verbs;
}

TEST_F(CalendarGrid, TheOverviewListsAndGridsOnePeriod) {
  // One Offers serves every screen in this test, so the button of the March screen is taken before
  // the next screen is built.
  session::Offers offers;
  const CivilDate today = date(2026, 12, 3);
  // An empty week: the empty line, no rows, no grid.
  const wire::NodeView empty = calendar_overview_screen(offers,
                                                        {.date = today,
                                                         .span = CalendarSpan::Week,
                                                         .tasks = std::vector<TaskProjection>{},
                                                         .events = {},
                                                         .events_available = true},
                                                        today);
  EXPECT_EQ(empty.name, "Неделя");
  // The caption names the last day inside the period, 6 December, although period_end gives the
  // 7th.
  EXPECT_EQ(empty.caption, "30.11.2026 — 06.12.2026");
  EXPECT_EQ(empty.line, (wire::Line{"На этот период ничего не записано.", wire::Mark::None}));
  EXPECT_TRUE(empty.rows.empty());
  EXPECT_FALSE(empty.body);
  // The order matters further down, where the button at index 1 is taken as the step back.
  EXPECT_EQ(overview_verbs(empty),
            (std::vector<std::string>{"Добавить событие", "Раньше", "Позже"}));

  // Timed entries first, then the untimed task, then the all-day event; an
  // event begun before the period under its first date.
  const std::vector<CalendarEvent> events{
      event("праздник", utc_day(2026, 12, 3), utc_day(2026, 12, 4), true),
      event("встреча", msk(2026, 12, 3, 9, 0), msk(2026, 12, 3, 10, 0)),
      event("поездка", msk(2026, 11, 29, 9, 0), msk(2026, 11, 30, 10, 0)),
  };
  const std::vector<TaskProjection> tasks{task("письмо", today, {})};
  const wire::NodeView week = calendar_overview_screen(offers,
                                                       {.date = today,
                                                        .span = CalendarSpan::Week,
                                                        .tasks = tasks,
                                                        .events = events,
                                                        .events_available = true},
                                                       today);
  EXPECT_EQ(week.line.text, "Вижу события и задачи на этот период.");
  std::vector<std::tuple<std::string, std::string, std::string>> rows;
  // Both optionals are dereferenced, so this also counts on every row having a detail and a meta
  // text.
  for (const types::Row& row : week.rows) rows.emplace_back(row.title, *row.detail, *row.meta);
  // The trip began on 29 November at 09:00: its row moves to 30.11, the first date shown, but
  // keeps the original time. The all-day event comes last although its slot starts at minute 0, so
  // this order differs from that of period_slots.
  EXPECT_EQ(rows, (std::vector<std::tuple<std::string, std::string, std::string>>{
                      {"поездка", "09:00", "30.11"},
                      {"встреча", "09:00", "03.12"},
                      {"письмо", "Без времени", "03.12"},
                      {"праздник", "Весь день", "03.12"}}));
  EXPECT_EQ(week.rows[0].icon, types::IconName::Event);
  // Tasks have no icon, which sets them apart from events in the list.
  EXPECT_FALSE(week.rows[2].icon);
  ASSERT_TRUE(week.body);
  EXPECT_EQ(week.body->kind(), types::Body::Kind::Week);
  // The all-day event of the 3rd is not listed on the 4th.
  const wire::NodeView fourth = calendar_overview_screen(offers,
                                                         {.date = date(2026, 12, 4),
                                                          .span = CalendarSpan::Day,
                                                          .tasks = std::vector<TaskProjection>{},
                                                          .events = events,
                                                          .events_available = true},
                                                         today);
  // The holiday ends at UTC midnight of the 4th, which is 03:00 in Moscow; a comparison in local
  // time would wrongly list it here.
  EXPECT_TRUE(fourth.rows.empty());

  // "Раньше" of March 2026 opens February; "Позже" of a day the next day.
  const wire::NodeView march = calendar_overview_screen(offers,
                                                        {.date = date(2026, 3, 10),
                                                         .span = CalendarSpan::Month,
                                                         .tasks = std::vector<TaskProjection>{},
                                                         .events = {},
                                                         .events_available = true},
                                                        today);
  // take looks the stored action up by the id on the button, the way a press would, so the test
  // checks what the button does and not just its label.
  const auto earlier = offers.take(march.actions[1].id.value());
  ASSERT_TRUE(earlier);
  // get returns a pointer, null when the place step holds another type, which the next line checks
  // before it is used.
  const auto* step = std::get<session::action::PlaceStep>(*earlier).get<OverviewStep>();
  ASSERT_NE(step, nullptr);
  // Compared through period_start, since the step may carry any day of February and still open the
  // right month.
  EXPECT_EQ(period_start(step->date, step->span), date(2026, 2, 1));

  // An unreadable calendar still lists the tasks and opens the calendar.
  const wire::NodeView offline = calendar_overview_screen(offers,
                                                          {.date = today,
                                                           .span = CalendarSpan::Day,
                                                           .tasks = tasks,
                                                           .events = {},
                                                           .events_available = false},
                                                          today);
  EXPECT_EQ(offline.line, (wire::Line{"События календаря пока недоступны; показываю задачи.",
                                      wire::Mark::Offline}));
  // With events unavailable, the button that adds an event gives way to the one that opens the
  // calendar; the steps to other periods stay.
  EXPECT_EQ(overview_verbs(offline),
            (std::vector<std::string>{"Открыть календарь", "Раньше", "Позже"}));
  EXPECT_FALSE(offline.body);

  // Unreadable tasks: the retry.
  const wire::NodeView failed = calendar_overview_screen(offers,
                                                         {.date = today,
                                                          .span = CalendarSpan::Week,
                                                          .tasks = std::nullopt,
                                                          .events = {},
                                                          .events_available = true},
                                                         today);
  // The arguments match those of the empty week at the top except for tasks: nullopt means the
  // read failed, while an empty vector means there is nothing to show.
  EXPECT_EQ(failed.line, (wire::Line{"Задачи прочитать не удалось.", wire::Mark::Failed}));
  // Without tasks the retry is the only button, and even the steps to other periods are gone.
  EXPECT_EQ(overview_verbs(failed), std::vector<std::string>{"Проверить"});
}

}  // namespace calendar_grid_test
}  // namespace kova::place_calendar
