/*
 * Tests the screen for the current day, built from one read of tasks and calendar events plus the
 * present moment. The tests cover which tasks are listed and in what order, the summary line, the
 * event timeline and the actions offered for each row. The helpers each set a single deciding
 * field, so a task's place in the list can be traced back to it. Times are given in a local zone
 * three hours ahead of UTC, which matters around midnight.
 */
#include "kova/session/today.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "session_test_support.h"

namespace kova::session {
namespace today_test {

using testing::Offered;

using contracts::Timestamp;
using types::ActionId;
namespace cd = contracts::day;

contracts::CivilDate day(int d) {
  return *contracts::CivilDate::from_ymd(2026, 3, d);
}

// 2026-03-dd at hh:mm in the test zone (UTC+3, set by the fixture).
Timestamp at(int dd, int hh, int mm) {
  // Hours before 03:00 fall on the previous UTC day: at(7, 1, 0) is 22:00 UTC on the 6th.
  return *Timestamp::from_parts(day(dd).days_since_epoch() * 86400 + (hh - 3) * 3600 + mm * 60, 0);
}

// Saturday, 7 March 2026, 12:00 local.
const Timestamp kNow = at(7, 12, 0);

// Gives an open task without a due time, so day_id alone ties it to a day. The title is
// dereferenced unchecked and must be a valid one.
cd::TaskProjection task(std::string title, int day_of_month = 7) {
  return cd::TaskProjection{.task_id = contracts::TaskId{contracts::Uuid::new_v4()},
                            .day_id = day(day_of_month),
                            .title = *cd::TaskTitle::try_new(std::move(title)),
                            .due_at = std::nullopt,
                            .state = cd::TaskState::Open,
                            .task_revision = 0,
                            .created_at = at(1, 8, 0),
                            .updated_at = at(1, 8, 0),
                            .completed_at = std::nullopt,
                            .due_fired_at = std::nullopt,
                            .recurrence = std::nullopt,
                            .project_id = std::nullopt,
                            .removed_at = std::nullopt};
}

// The task is filed under the 1st, so if it shows up on the 7th that is due to its due time and
// not to its day.
cd::TaskProjection due(std::string title, Timestamp when) {
  cd::TaskProjection t = task(std::move(title), 1);
  t.due_at = when;
  return t;
}

// The task stays filed under the 7th whatever the completion time, which lets a test show that a
// completed task is placed by completed_at.
cd::TaskProjection done(std::string title, Timestamp when) {
  cd::TaskProjection t = task(std::move(title));
  t.state = cd::TaskState::Completed;
  t.completed_at = when;
  return t;
}

// Runs every test in a fixed zone three hours east of UTC, without summer
// time, and puts the process zone back afterwards.
class Today : public testing::ZonedTest {};

// A view without a column and one with an empty column both give an empty list here, so this
// helper cannot tell them apart.
std::vector<std::string> column_titles(const wire::NodeView& view) {
  std::vector<std::string> out;
  if (view.column) {
    for (const types::Row& row : view.column->rows) out.push_back(row.title);
  }
  return out;
}

TEST_F(Today, ListsTodaysTasksInOrderWithTheirLine) {
  // Open and filed under today, so removed_at is the only thing that keeps it off the list.
  cd::TaskProjection removed = task("Убрано");
  removed.removed_at = at(7, 9, 0);
  struct Case {
    const char* name;
    std::vector<cd::TaskProjection> tasks;
    std::vector<std::string> titles;
    std::string line;
  };
  // Of the eight tasks in the second case four remain: first the one without a due time, then the
  // open ones by due time with the overdue one ahead, and the completed one last. The line counts
  // only the three open ones. An open task from the 6th is left out if it has no due time, while
  // one that was due on the 6th stays.
  const std::vector<Case> cases = {
      {"empty day", {}, {}, "На сегодня задач нет."},
      {"open, overdue and done",
       {done("Сделано сегодня", at(7, 9, 15)), due("Позже", at(7, 18, 0)),
        due("Вчерашняя", at(6, 20, 0)), task("Без срока"), done("Сделано вчера", at(6, 23, 0)),
        due("Завтра", at(8, 10, 0)), task("Без срока, другой день", 6), removed},
       {"Без срока", "Вчерашняя", "Позже", "Сделано сегодня"},
       "На сегодня 3 задачи. Первая — Без срока."},
      // Local midnight: a task due at 00:30 local on the 8th lies at 21:30
      // UTC on the 7th and still belongs to tomorrow.
      {"due just after local midnight", {due("Ночью", at(8, 0, 30))}, {}, "На сегодня задач нет."},
      {"all done",
       {done("Первая", at(7, 1, 0)), done("Вторая", at(7, 11, 0))},
       {"Первая", "Вторая"},
       "Все задачи на сегодня сделаны."},
  };
  for (const Case& c : cases) {
    Offered offered;
    const wire::NodeView view = today_view(TodayRead{.tasks = c.tasks}, kNow, offered.fn());
    EXPECT_EQ(view.kind, wire::NodeView::Kind::List) << c.name;
    EXPECT_EQ(column_titles(view), c.titles) << c.name;
    EXPECT_EQ(view.line, (wire::Line{.text = c.line, .mark = wire::Mark::None})) << c.name;
  }
}

TEST_F(Today, TheLineCountsOpenTasksInRussian) {
  // The noun follows the last digit: 1 takes "задача", 2 takes "задачи" and 5 takes "задач". The
  // number 11 is an exception and goes with 5, while 21 follows 1 again.
  const std::pair<std::size_t, std::string> cases[] = {
      {1, "1 задача"}, {2, "2 задачи"}, {5, "5 задач"}, {11, "11 задач"}, {21, "21 задача"},
  };
  for (const auto& [n, words] : cases) {
    std::vector<cd::TaskProjection> tasks;
    // The tasks have no due time and differ only in title and id, so the first one given must be
    // the one the line names.
    for (std::size_t i = 0; i < n; ++i) tasks.push_back(task("Дело " + std::to_string(i + 1)));
    Offered offered;
    const wire::NodeView view = today_view(TodayRead{.tasks = tasks}, kNow, offered.fn());
    EXPECT_EQ(view.line.text, "На сегодня " + words + ". Первая — Дело 1.");
  }
}

TEST_F(Today, TheScreenOffersEachRowAndTheCalendar) {
  const std::vector<cd::TaskProjection> tasks = {due("Хлеб", at(7, 15, 30)),
                                                 done("Почта", at(7, 10, 5))};
  Offered offered;
  const wire::NodeView view =
      today_view(TodayRead{.tasks = tasks, .calendar_read = true}, kNow, offered.fn());

  auto id = [](const char* text) { return *ActionId::try_from(text); };
  // Each row makes two offers, first opening and then the check, so the first row has o1 and o2,
  // the second o3 and o4. The calendar button comes after all rows and gets o5. Offering in
  // another order would shift these ids.
  types::Row bread{};
  bread.title = "Хлеб";
  bread.detail = "до 15:30";
  bread.open = id("o1");
  bread.check = types::Check{.done = false, .action = id("o2")};
  types::Row mail{};
  mail.title = "Почта";
  // A completed task shows when it was done, where an open one shows when it is due.
  mail.detail = "Сделано в 10:05";
  mail.open = id("o3");
  mail.check = types::Check{.done = true, .action = id("o4")};
  // The line speaks of one task although the column has two rows, because the completed one is not
  // counted.
  const wire::NodeView want{
      .kind = wire::NodeView::Kind::List,
      .caption = "Сегодня · событий нет",
      .name = "Суббота, 7 марта",
      .column = wire::Column{.title = "Задачи на сегодня", .rows = {bread, mail}},
      .line = {.text = "На сегодня 1 задача. Первая — Хлеб.", .mark = wire::Mark::None},
      .actions = {wire::Action{
          .id = id("o5"), .verb = "Открыть календарь", .role = wire::Role::Quiet}},
      .hint = "Какую задачу добавить?",
  };
  EXPECT_EQ(view, want);

  ASSERT_EQ(offered.actions.size(), 5u);
  const auto* open = std::get_if<action::OpenTask>(&offered.actions[0]);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->task, tasks[0]);
  // The edit id must be set and, as the check further down shows, differ from row to row, so that
  // two opened tasks do not share one.
  EXPECT_FALSE(open->edit.is_nil());
  EXPECT_EQ(offered.actions[1], SessionAction{action::ToggleTask{.task = tasks[0]}});
  EXPECT_NE(std::get<action::OpenTask>(offered.actions[2]).edit, open->edit);
  // The toggle has the same form for open and completed tasks: it carries the task as it was read,
  // and its state tells them apart.
  EXPECT_EQ(offered.actions[3], SessionAction{action::ToggleTask{.task = tasks[1]}});
  EXPECT_EQ(offered.actions[4], SessionAction{action::OpenCalendar{}});
}

contracts::calendar::CalendarEvent today_event(std::string title, Timestamp start, Timestamp end,
                                               bool all_day = false) {
  contracts::calendar::CalendarEvent e;
  // The uid has to be copied before the title is moved on the next line; after the move the
  // string's content is unspecified.
  e.uid = title;
  e.title = std::move(title);
  e.start = start;
  e.end = end;
  e.all_day = all_day;
  return e;
}

TEST_F(Today, TodaysEventsAreCountedAndShownOnATimeline) {
  // Yesterday into today counts; yesterday alone and tomorrow do not; the
  // all-day event comes first.
  const std::vector<contracts::calendar::CalendarEvent> events{
      today_event("Обед", at(7, 13, 0), at(7, 14, 0)),
      today_event("Ночная смена", at(6, 22, 0), at(7, 2, 0)),
      today_event("Вчера", at(6, 9, 0), at(6, 10, 0)),
      today_event("Завтра", at(8, 9, 0), at(8, 10, 0)),
      today_event("Праздник", at(7, 3, 0), at(8, 3, 0), true),
  };
  Offered offered;
  // The all-day event runs from 00:00 UTC on the 7th to 00:00 UTC on the 8th, which is 03:00 to
  // 03:00 local. It must still count for the 7th and show "Весь день" in place of an hour.
  const wire::NodeView view = today_view(
      TodayRead{.tasks = {}, .calendar_read = true, .events = events}, kNow, offered.fn());
  EXPECT_EQ(view.caption, "Сегодня · 3 события");
  ASSERT_TRUE(view.body);
  // This is a reference into the view's body, so it stays valid only as long as view does. The
  // check above has made sure there is a body.
  const auto& slots = std::get<std::vector<types::Slot>>(view.body->v);
  std::vector<std::pair<std::string, std::string>> got;
  for (const types::Slot& slot : slots) got.emplace_back(slot.time, slot.title);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"Весь день", "Праздник"}, {"22:00", "Ночная смена"}, {"13:00", "Обед"}}));
  // At 12:00 the night shift is over and lunch at 13:00 is the nearest event still ahead. Its
  // index relies on the order checked just before.
  EXPECT_EQ(slots[2].state, types::SlotState::Next);

  // The caption's word for 1, 12 and 21 events.
  const std::vector<std::pair<std::size_t, std::string>> counts{
      {1, "Сегодня · 1 событие"}, {12, "Сегодня · 12 событий"}, {21, "Сегодня · 21 событие"}};
  for (const auto& [n, caption] : counts) {
    std::vector<contracts::calendar::CalendarEvent> many;
    for (std::size_t i = 0; i < n; ++i) {
      // All these events cover the same hour, so overlapping events must be counted one by one.
      many.push_back(today_event("e" + std::to_string(i), at(7, 9, 0), at(7, 10, 0)));
    }
    // The same Offered collects the actions of every round; that does no harm because only the
    // captions are compared.
    EXPECT_EQ(today_view(TodayRead{.tasks = {}, .calendar_read = true, .events = many}, kNow,
                         offered.fn())
                  .caption,
              caption);
  }
  // An unreadable calendar lists none of them.
  const wire::NodeView unread = today_view(
      TodayRead{.tasks = {}, .calendar_read = false, .events = events}, kNow, offered.fn());
  EXPECT_EQ(unread.caption, "Календарь недоступен");
  EXPECT_FALSE(unread.body);
}

// Every task of the day is listed, however many: the line counts them all
// and each one can be opened from its row.
TEST_F(Today, AFullDayListsEveryTaskItCounts) {
  std::vector<cd::TaskProjection> tasks;
  for (int i = 0; i < 25; ++i) tasks.push_back(task("Дело " + std::to_string(i + 1)));
  Offered offered;
  const wire::NodeView view = today_view(TodayRead{.tasks = tasks}, kNow, offered.fn());
  ASSERT_TRUE(view.column.has_value());
  ASSERT_EQ(view.column->rows.size(), 25u);
  // A row from the middle is checked too, so a list that keeps its length and its end but loses
  // the order in between would be noticed.
  EXPECT_EQ(view.column->rows[20].title, "Дело 21");
  EXPECT_EQ(view.column->rows.back().title, "Дело 25");
  EXPECT_EQ(view.line.text, "На сегодня 25 задач. Первая — Дело 1.");
  // No calendar flag is set in this read, and by default the calendar counts as unavailable. The
  // task list does not depend on it.
  EXPECT_EQ(view.caption, "Календарь недоступен");
  // Two offers per row, then the calendar.
  EXPECT_EQ(offered.actions.size(), 2 * 25u + 1);
}

TEST_F(Today, AGivenLineReplacesTheScreensOwn) {
  const std::vector<cd::TaskProjection> tasks = {task("Хлеб")};
  Offered offered;
  const wire::Line given{.text = "Изменил задачу.", .mark = wire::Mark::Done};
  const wire::NodeView view = today_view(TodayRead{.tasks = tasks}, kNow, offered.fn(), given);
  // The given line takes the place of the count, mark included, while the rows are built as usual.
  EXPECT_EQ(view.line, given);
  EXPECT_EQ(column_titles(view), std::vector<std::string>{"Хлеб"});
}

TEST_F(Today, AFailedReadShowsOnlyItsLine) {
  Offered offered;
  // A missing read is not the same as an empty one: an empty TodayRead says there are no tasks
  // today, whereas nullopt must admit that the day could not be read. The result is a plain answer
  // without a column, a caption or a calendar button.
  EXPECT_EQ(
      today_view(std::nullopt, kNow, offered.fn()),
      (wire::NodeView{.kind = wire::NodeView::Kind::Answer,
                      .line = {.text = "Не смог прочитать день.", .mark = wire::Mark::Failed}}));
  EXPECT_TRUE(offered.actions.empty());
}

}  // namespace today_test
}  // namespace kova::session
