// The day reviews built from the day's tasks: the lines of the evening and
// the morning, the task rows and their limit, the progress steps.
#include "kova/session/day_review_screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kova::session {
namespace day_review_screens_test {

namespace c = kova::contracts;
namespace cd = kova::contracts::day;

// 2026-03-07 12:00 local time, three hours east of UTC.
const tasks::LocalNow kNow{.utc = *c::Timestamp::from_parts(1'772'874'000, 0),
                           .offset_seconds = 3 * 3600};

cd::TaskProjection task(int n, cd::TaskState state, std::optional<std::int64_t> due_after_now,
                        std::optional<std::int64_t> completed_after_now = std::nullopt) {
  cd::TaskProjection t{.task_id = c::TaskId{c::Uuid::new_v4()},
                       .day_id = *c::CivilDate::from_ymd(2026, 3, 7),
                       .title = *cd::TaskTitle::try_new("Задача " + std::to_string(n)),
                       .due_at = std::nullopt,
                       .state = state,
                       .task_revision = 1,
                       .created_at = kNow.utc,
                       .updated_at = kNow.utc,
                       .completed_at = std::nullopt,
                       .due_fired_at = std::nullopt,
                       .recurrence = std::nullopt,
                       .project_id = std::nullopt,
                       .removed_at = std::nullopt};
  if (due_after_now) t.due_at = *c::Timestamp::from_parts(kNow.utc.seconds() + *due_after_now, 0);
  if (completed_after_now) {
    t.completed_at = *c::Timestamp::from_parts(kNow.utc.seconds() + *completed_after_now, 0);
  }
  return t;
}

TEST(DayReviewScreens, LinesRowsAndTheirLimit) {
  struct Case {
    const char* name;
    DayReviewKind kind;
    std::vector<cd::TaskProjection> tasks;
    std::string line;
    std::size_t rows;
  };
  std::vector<cd::TaskProjection> overdue;
  for (int i = 0; i < 25; ++i) overdue.push_back(task(i, cd::TaskState::Open, -3600 - i));
  const Case cases[] = {
      {"an evening with one task done",
       DayReviewKind::Evening,
       {task(1, cd::TaskState::Completed, -7200, -60)},
       "Сегодня сделано 1; осталось 0, просрочено 0.",
       0},
      {"a morning with nothing due",
       DayReviewKind::Morning,
       {task(1, cd::TaskState::Open, std::nullopt), task(2, cd::TaskState::Open, 2 * 86'400)},
       "На сегодня срочных задач нет.",
       0},
      {"a morning with one overdue and one later",
       DayReviewKind::Morning,
       {task(1, cd::TaskState::Open, 3600), task(2, cd::TaskState::Open, -60)},
       "Сейчас 1 просрочено, 1 предстоит. Сначала — Задача 2.",
       2},
      {"25 overdue tasks", DayReviewKind::Evening, overdue,
       "Сегодня сделано 0; осталось 0, просрочено 25.", 20},
  };
  for (const Case& t : cases) {
    Offers offers;
    const wire::NodeView view = day_review_view(offers, t.kind, t.tasks, false, 0, kNow);
    EXPECT_EQ(view.kind, wire::NodeView::Kind::List) << t.name;
    EXPECT_EQ(view.line.text, t.line) << t.name;
    EXPECT_EQ(view.rows.size(), t.rows) << t.name;
    EXPECT_EQ(view.caption, std::nullopt) << t.name;
    ASSERT_EQ(view.actions.size(), 1U);
    EXPECT_EQ(view.actions[0].verb, "Задачи дня");
    for (const types::Row& row : view.rows) EXPECT_TRUE(row.open.has_value());
  }

  Offers offers;
  const wire::NodeView morning = day_review_view(offers, DayReviewKind::Morning,
                                                 std::vector<cd::TaskProjection>{}, true, 3, kNow);
  EXPECT_EQ(morning.name, "Утренний обзор");
  EXPECT_EQ(morning.caption, "Сегодня в календаре: 3");

  const wire::NodeView failed =
      day_review_view(offers, DayReviewKind::Evening,
                      std::unexpected(sql::StoreFailure::Unavailable), true, 3, kNow);
  EXPECT_EQ(failed.kind, wire::NodeView::Kind::Ack);
  EXPECT_EQ(failed.line, (wire::Line{"Не удалось прочитать задачи.", wire::Mark::Failed}));
  EXPECT_EQ(offers.take(failed.actions.at(0).id.value()),
            SessionAction{action::Desk{desk_action::DayReview{.evening = true}}});
}

TEST(DayReviewScreens, TaskRowsAreTheOpenTasksDueByTodayInOrder) {
  // 12:00 local: 11:00 today is overdue, 23:00 today is later today,
  // 01:00 tomorrow is another day.
  const std::vector<cd::TaskProjection> tasks = {
      task(1, cd::TaskState::Open, 11 * 3600),       task(2, cd::TaskState::Open, -3600),
      task(3, cd::TaskState::Completed, -7200, -60), task(4, cd::TaskState::Open, std::nullopt),
      task(5, cd::TaskState::Open, 13 * 3600),       task(6, cd::TaskState::Open, -3 * 86'400),
  };
  Offers offers;
  const std::vector<types::Row> rows = day_task_rows(tasks, kNow, offers);
  ASSERT_EQ(rows.size(), 3U);
  const std::size_t kept[] = {0, 1, 5};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const cd::TaskProjection& expected = tasks[kept[i]];
    EXPECT_EQ(rows[i].title, expected.title.str());
    EXPECT_EQ(rows[i].detail, std::nullopt);
    EXPECT_EQ(rows[i].meta, std::nullopt);
    EXPECT_EQ(rows[i].icon, std::nullopt);
    EXPECT_EQ(rows[i].mark, types::RowMark::None);
    ASSERT_TRUE(rows[i].open.has_value());
    const std::optional<SessionAction> taken = offers.take(rows[i].open->value());
    ASSERT_TRUE(taken.has_value());
    const auto* open = std::get_if<action::OpenTask>(&*taken);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->task, expected);
  }

  Offers fewer;
  const std::vector<types::Row> two = day_task_rows(tasks, kNow, fewer, 2);
  ASSERT_EQ(two.size(), 2U);
  EXPECT_EQ(two[1].title, "Задача 2");
}

TEST(DayReviewScreens, ProgressStepsFollowTheCurrentOne) {
  const wire::NodeView first = review_progress_caption(DayReviewKind::Evening, 0);
  EXPECT_EQ(first.kind, wire::NodeView::Kind::Process);
  EXPECT_EQ(first.name, "Итоги дня");
  EXPECT_EQ(first.line, (wire::Line{"Читаю задачи", wire::Mark::Loading}));
  EXPECT_TRUE(first.actions.empty());
  const wire::NodeView late = review_progress_caption(DayReviewKind::Morning, 5);
  EXPECT_EQ(late.line.text, "Собираю итог");
  EXPECT_EQ(std::get<std::vector<types::Step>>(late.body->v),
            (std::vector<types::Step>{{"Читаю задачи", types::StepState::Done},
                                      {"Смотрю календарь", types::StepState::Done},
                                      {"Собираю итог", types::StepState::Now}}));
}

}  // namespace day_review_screens_test
}  // namespace kova::session
