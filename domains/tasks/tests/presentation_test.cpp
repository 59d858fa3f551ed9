#include "kova/tasks/presentation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/tasks/copy.h"
#include "kova/tasks/summaries.h"
#include "task_values.h"

namespace kova::tasks {
namespace {

using namespace kova::tasks::testing;
using presentation::Mark;
using presentation::Outcome;
using presentation::Reply;

const c::CivilDate kToday = date(2026, 3, 7);  // a Saturday
const c::Timestamp kNow = at(kToday, 10, 0);
const LocalNow kLocalNow{.utc = kNow, .offset_seconds = 0};

TEST(Copy, DuePhrases) {
  const struct {
    c::CivilDate due;
    c::CivilDate today;
    const char* time;
    const char* phrase;
  } cases[] = {
      {kToday, kToday, "09:05", "сегодня, 09:05"},
      {date(2026, 3, 8), kToday, "09:05", "8 марта, 09:05"},
      {date(2027, 1, 1), date(2026, 12, 31), "00:00", "1 января, 00:00"},
      {date(2026, 12, 25), kToday, "23:59", "25 декабря, 23:59"},
      {date(2026, 3, 6), kToday, "18:30", "6 марта, 18:30"},
  };
  for (const auto& c : cases) EXPECT_EQ(copy::due(c.due, c.today, c.time), c.phrase);
}

TEST(Copy, DayNamesCoverEveryWeekdayAndMonth) {
  const struct {
    c::CivilDate date;
    const char* name;
  } cases[] = {
      {date(2026, 3, 2), "Понедельник, 2 марта"},     {date(2026, 3, 3), "Вторник, 3 марта"},
      {date(2026, 3, 4), "Среда, 4 марта"},           {date(2026, 3, 5), "Четверг, 5 марта"},
      {date(2026, 3, 6), "Пятница, 6 марта"},         {date(2026, 3, 7), "Суббота, 7 марта"},
      {date(2026, 3, 8), "Воскресенье, 8 марта"},     {date(1970, 1, 1), "Четверг, 1 января"},
      {date(1969, 12, 31), "Среда, 31 декабря"},      {date(2026, 2, 14), "Суббота, 14 февраля"},
      {date(2026, 4, 30), "Четверг, 30 апреля"},      {date(2026, 5, 9), "Суббота, 9 мая"},
      {date(2026, 6, 12), "Пятница, 12 июня"},        {date(2026, 7, 1), "Среда, 1 июля"},
      {date(2026, 8, 31), "Понедельник, 31 августа"}, {date(2026, 9, 1), "Вторник, 1 сентября"},
      {date(2026, 10, 5), "Понедельник, 5 октября"},  {date(2026, 11, 4), "Среда, 4 ноября"},
  };
  for (const auto& c : cases) EXPECT_EQ(copy::day_name(c.date), c.name);
}

TEST(LocalDate, ShiftsByTheOffset) {
  EXPECT_EQ(local_date(at(kToday, 22, 0), 3 * 3600), date(2026, 3, 8));
  EXPECT_EQ(local_date(at(kToday, 2, 0), -3 * 3600), date(2026, 3, 6));
  EXPECT_EQ(local_date(at(date(1969, 12, 31), 23, 59, 59), 0), date(1969, 12, 31));
}

TEST(OperationSummary, MentionsTheFirstThreeSucceededToday) {
  using max_day_operation_mentions::HistoryEntry;
  using max_day_operation_mentions::OperationSummary;
  auto succeeded = [](const char* capability, c::Timestamp when) {
    return HistoryEntry{std::string(capability), when, "succeeded"};
  };
  const std::vector<HistoryEntry> history = {
      succeeded("day.task.create", at(kToday, 9, 0)),
      {std::nullopt, at(kToday, 8, 0), "succeeded"},
      {std::string("day.task.delete"), at(kToday, 8, 0), "failed"},
      {std::string("day.task.edit"), std::nullopt, "succeeded"},
      succeeded("day.task.edit", at(date(2026, 3, 6), 23, 0)),  // yesterday
      succeeded("day.task.due.set", at(kToday, 7, 0)),
      succeeded("day.task.delete", at(kToday, 6, 0)),
      succeeded("project.rename", at(kToday, 0, 0)),
  };
  EXPECT_EQ(max_day_operation_mentions::day_operation_summary(history, kLocalNow),
            (OperationSummary{{"day.task.create", std::nullopt, "day.task.due.set"}, 2}));
  EXPECT_EQ(max_day_operation_mentions::day_operation_summary(std::span(history).subspan(0, 2),
                                                              kLocalNow),
            (OperationSummary{{"day.task.create", std::nullopt}, 0}));
  // Yesterday in UTC is today three hours east.
  EXPECT_EQ(max_day_operation_mentions::day_operation_summary(
                std::span(history).subspan(2, 3), {.utc = kNow, .offset_seconds = 3 * 3600}),
            (OperationSummary{{"day.task.edit"}, 0}));
  EXPECT_EQ(max_day_operation_mentions::day_operation_summary(std::span(history).subspan(2, 3),
                                                              kLocalNow),
            std::nullopt);
}

// Tasks for the brief and the summary: `due` minutes from now (none for
// no due time), open unless completed at `completed`.
cd::TaskProjection brief_task(std::uint16_t n, std::optional<std::int64_t> due_minutes,
                              std::optional<c::Timestamp> completed = std::nullopt) {
  cd::TaskProjection t = task(n, kToday, at(kToday, 6, 0));
  if (due_minutes) t.due_at = c::Timestamp::from_parts(kNow.seconds() + *due_minutes * 60, 0);
  if (completed) {
    t.state = cd::TaskState::Completed;
    t.completed_at = completed;
  }
  return t;
}

TEST(DailyBrief, FocusesOnTheEarliestOverdueTask) {
  using daily_brief::DailyBrief;
  struct Case {
    const char* name;
    std::vector<cd::TaskProjection> tasks;
    std::optional<DailyBrief> brief;
  };
  const Case cases[] = {
      {"no tasks", {}, std::nullopt},
      {"only undated and tomorrow's",
       {brief_task(1, std::nullopt), brief_task(2, 24 * 60)},
       std::nullopt},
      {"completed overdue tasks do not count",
       {brief_task(1, -30, at(kToday, 8, 0))},
       std::nullopt},
      {"due exactly now is overdue", {brief_task(1, 0)}, DailyBrief{title("task 1"), 1, 0}},
      {"overdue wins over an earlier-listed later task",
       {brief_task(1, 30), brief_task(2, -5), brief_task(3, -60), brief_task(4, 90)},
       DailyBrief{title("task 3"), 2, 2}},
      {"earliest later today without overdue",
       {brief_task(1, 120), brief_task(2, 30), brief_task(3, 30)},
       DailyBrief{title("task 2"), 0, 3}},
      {"equal due times: first in the list",
       {brief_task(5, -10), brief_task(6, -10)},
       DailyBrief{title("task 5"), 2, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(daily_brief::daily_brief(c.tasks, kLocalNow), c.brief) << c.name;
  }
}

TEST(DaySummary, CountsCompletedDueAndOverdueTasks) {
  using day_summary::DaySummary;
  struct Case {
    const char* name;
    std::vector<cd::TaskProjection> tasks;
    std::optional<DaySummary> summary;
  };
  const Case cases[] = {
      {"no tasks", {}, std::nullopt},
      {"completed on earlier days only",
       {brief_task(1, std::nullopt, at(date(2026, 3, 6), 20, 0)),
        brief_task(2, -30, at(date(2026, 3, 5), 9, 0))},
       std::nullopt},
      {"due exactly now is due later today", {brief_task(1, 0)}, DaySummary{0, 1, 0}},
      {"mixed",
       {brief_task(1, -1), brief_task(2, 60), brief_task(3, std::nullopt, at(kToday, 9, 0)),
        brief_task(4, 24 * 60), brief_task(5, std::nullopt)},
       DaySummary{1, 1, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(day_summary::day_summary(c.tasks, kLocalNow), c.summary) << c.name;
  }
}

TEST(WeekSummary, CountsTheTasksClosedOnTheLastSevenLocalDatesByProject) {
  using week_summary::ProjectClosed;
  using week_summary::WeekSummary;
  const c::Uuid garden = *c::Uuid::parse_canonical("00000000-0000-4000-9000-000000000001");
  const c::Uuid house = *c::Uuid::parse_canonical("00000000-0000-4000-9000-000000000002");
  const auto closed = [](std::uint16_t n, c::Timestamp when, std::optional<c::Uuid> project) {
    cd::TaskProjection t = brief_task(n, std::nullopt, when);
    t.project_id = project;
    return t;
  };
  const auto days_before = [](int days) {
    return c::CivilDate::from_days_since_epoch(kToday.days_since_epoch() - days).value();
  };
  cd::TaskProjection removed = closed(9, at(kToday, 9, 0), garden);
  removed.removed_at = at(kToday, 9, 30);
  struct Case {
    const char* name;
    std::vector<cd::TaskProjection> tasks;
    WeekSummary summary;
    std::int32_t offset_seconds = 0;
  };
  const Case cases[] = {
      {"no tasks", {}, {}},
      {"open tasks do not count", {brief_task(1, -60), brief_task(2, std::nullopt)}, {}},
      {"today and six days before count, seven days before does not",
       {closed(1, at(kToday, 9, 0), garden), closed(2, at(days_before(6), 0, 30), std::nullopt),
        closed(3, at(days_before(7), 23, 0), garden)},
       {2, {ProjectClosed{garden, 1}}}},
      {"a removed task does not count", {removed}, {}},
      {"by project, ascending identifier",
       {closed(1, at(kToday, 9, 0), house), closed(2, at(days_before(1), 9, 0), garden),
        closed(3, at(days_before(2), 9, 0), house), closed(4, at(kToday, 8, 0), std::nullopt)},
       {4, {ProjectClosed{garden, 1}, ProjectClosed{house, 2}}}},
      {"the local date decides: 22:30 UTC seven days before is the next day at +3",
       {closed(1, at(days_before(7), 22, 30), std::nullopt)},
       {1, {}},
       3 * 3600},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(week_summary::week_summary(c.tasks,
                                         LocalNow{.utc = kNow, .offset_seconds = c.offset_seconds}),
              c.summary)
        << c.name;
  }
}

TEST(Editor, FillsOnlyItsOwnFields) {
  const c::TaskId id = task_id(0xAB);
  std::string upper = "task.title." + id.to_string();
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const struct {
    std::string field;
    bool filled;
    const char* title;
    const char* due;
  } cases[] = {
      {"task.title." + id.to_string(), true, "v", "old due"},
      {"task.due." + id.to_string(), true, "old title", "v"},
      {"task.title." + task_id(1).to_string(), false, "old title", "old due"},
      {"task.title" + id.to_string(), false, "old title", "old due"},
      {"task.title." + id.to_string() + " ", false, "old title", "old due"},
      {"task.title.", false, "old title", "old due"},
      {upper, false, "old title", "old due"},
  };
  for (const auto& c : cases) {
    presentation::editor::Draft draft{
        .task_id = id, .due_text = "old due", .title_text = "old title"};
    EXPECT_EQ(draft.fill(c.field, "v"), c.filled) << c.field;
    EXPECT_EQ(draft.title_text, c.title) << c.field;
    EXPECT_EQ(draft.due_text, c.due) << c.field;
  }
}

TEST(Editor, SaveRequestsAnEditOfTheSavedTask) {
  const presentation::editor::Save save{.intent_id = id(0x10),
                                        .task_id = task_id(3),
                                        .day_id = kToday,
                                        .expected_task_revision = std::nullopt,
                                        .title = title("Купить хлеб"),
                                        .due_at = at(kToday, 18, 0),
                                        .state = cd::TaskState::Completed,
                                        .recurrence = cd::TaskRecurrence::Weekly,
                                        .project_id = id(0x77)};
  EXPECT_EQ(
      save.request(),
      (presentation::TaskRequest{
          .intent = {cd::EditTaskIntent{
              id(0x10), task_id(3), kToday, std::nullopt, title("Купить хлеб"), at(kToday, 18, 0),
              cd::TaskState::Completed, cd::TaskRecurrence::Weekly, id(0x77)}},
          .target = {.task_id = task_id(3), .day_id = kToday}}));
}

TEST(Outcome, RepliesAfterDeletingAndToggling) {
  const char* kUncertain = "Не знаю, записалось ли. Проверю по дню.";
  const presentation::Receipt removed{
      .tone = presentation::Tone::Removed, .operation = "Задача удалена", .title = "Хлеб"};
  const struct {
    Reply reply;
    Reply expected;
  } cases[] = {
      {presentation::outcome::deleted("Хлеб", Outcome::Succeeded),
       {"Удалил.", Mark::Done, removed}},
      {presentation::outcome::deleted("Хлеб", Outcome::Failed), {"Не удалил.", Mark::Failed, {}}},
      {presentation::outcome::deleted("Хлеб", Outcome::Undetermined),
       {kUncertain, Mark::Uncertain, {}}},
      {presentation::outcome::deleted("Хлеб", Outcome::Pending), {kUncertain, Mark::Uncertain, {}}},
      {presentation::outcome::toggled("Хлеб", true, Outcome::Succeeded),
       {"Отметил: Хлеб.", Mark::Done, {}}},
      {presentation::outcome::toggled("Хлеб", false, Outcome::Succeeded),
       {"Вернул в работу: Хлеб.", Mark::Done, {}}},
      {presentation::outcome::toggled("Хлеб", true, Outcome::Failed),
       {"Не отметил задачу.", Mark::Failed, {}}},
      {presentation::outcome::toggled("Хлеб", false, Outcome::Pending),
       {kUncertain, Mark::Uncertain, {}}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.reply, c.expected) << c.expected.line;
}

TEST(Commands, CreationHandsOverACopyOfItsRequest) {
  const presentation::commands::Creation commands[] = {
      {{cd::CreateTaskIntent{id(0x10), title("Хлеб"), std::nullopt, std::nullopt, std::nullopt}},
       {.task_id = task_id(4), .day_id = kToday}},
      {{cd::DeleteTaskIntent{id(0x11), task_id(5), kToday, 2}},
       {.task_id = task_id(5), .day_id = kToday}},
  };
  for (const auto& command : commands) {
    const presentation::TaskRequest request = command.request();
    EXPECT_EQ(request.intent, command.intent);
    EXPECT_EQ(request.target, command.target);
  }
}

}  // namespace
}  // namespace kova::tasks
