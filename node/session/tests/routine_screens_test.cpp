// The routines screen: step-count words, the list of routines and runs, and
// a run whose result could not be read.
#include "kova/session/routine_screens.h"

#include <gtest/gtest.h>

#include "kova/session/session_action.h"
#include "session_test_support.h"

namespace kova::session {
namespace routine_screens_test {

struct Recorder {
  testing::Offered record;
  std::vector<SessionAction>& offered = record.actions;
  OfferAction offer() { return record.fn(); }
};

class RoutineScreensTest : public testing::ZonedTest {};

routines::SavedRoutine routine(std::string name, std::size_t steps) {
  return routines::SavedRoutine{
      .id = "0e0c7c1a-6a33-4d7e-9b7a-1d2b3c4d5e6f",
      .name = std::move(name),
      .steps = std::vector<routines::RoutineStep>(steps, {routines::RoutineStep::Volume{10}}),
      .created_at = {},
      .revision = 1};
}

TEST_F(RoutineScreensTest, StepCountsTakeTheRussianPlural) {
  const std::vector<std::pair<std::size_t, std::string>> cases{
      {1, "1 шаг"},    {2, "2 шага"},    {5, "5 шагов"},     {11, "11 шагов"},   {21, "21 шаг"},
      {22, "22 шага"}, {25, "25 шагов"}, {111, "111 шагов"}, {112, "112 шагов"}, {102, "102 шага"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(step_count_text(n), text) << n;
}

TEST_F(RoutineScreensTest, RoutinesComeFirstThenTheRuns) {
  Recorder recorder;
  RoutinesRead read;
  read.routines = {routine("Утро", 3)};
  read.runs = {RoutineRun{.run_id = "r1",
                          .state = 2,
                          .at = *contracts::Timestamp::from_parts(0, 0),
                          .step_labels = {},
                          .step_states = {}}};
  read.some_unreadable = true;
  const wire::NodeView view = routines_list_view(read, recorder.offer());
  EXPECT_EQ(view.kind, wire::NodeView::Kind::List);
  EXPECT_EQ(view.name, "Рутины");
  EXPECT_EQ(view.caption, std::string(kRoutinesUnreadable));
  EXPECT_EQ(view.line.text, kSomeRoutines);
  ASSERT_EQ(view.rows.size(), 2U);
  EXPECT_EQ(view.rows[0].title, "Утро");
  EXPECT_EQ(view.rows[0].meta, "3 шага");
  EXPECT_EQ(view.rows[0].detail, std::nullopt);
  EXPECT_EQ(view.rows[1].title, "Запуск");
  EXPECT_EQ(view.rows[1].detail, "Нужно решение");
  EXPECT_EQ(view.rows[1].meta, "01.01 03:00");
  ASSERT_EQ(view.actions.size(), 1U);
  EXPECT_EQ(view.actions[0].verb, "Создать рутину");
  EXPECT_EQ(view.actions[0].role, wire::Role::Primary);
  ASSERT_EQ(recorder.offered.size(), 3U);
  EXPECT_EQ(recorder.offered[0],
            SessionAction{action::Routine{routine_action::OpenRoutine{read.routines[0]}}});
  EXPECT_EQ(recorder.offered[1],
            SessionAction{action::Routine{routine_action::OpenRun{read.runs[0]}}});
}

TEST_F(RoutineScreensTest, RunsWithoutRoutinesStillListAndNothingSaysSo) {
  Recorder recorder;
  RoutinesRead runs_only;
  runs_only.runs = {
      RoutineRun{.run_id = "r1", .state = 5, .at = {}, .step_labels = {}, .step_states = {}}};
  const wire::NodeView view = routines_list_view(runs_only, recorder.offer());
  EXPECT_EQ(view.line.text, kSomeRoutines);
  EXPECT_EQ(view.caption, std::nullopt);
  ASSERT_EQ(view.rows.size(), 1U);
  EXPECT_EQ(view.rows[0].title, "Запуск");
  EXPECT_EQ(view.rows[0].detail, "Завершено");
  EXPECT_EQ(routines_list_view({}, recorder.offer()).line.text, kNoRoutines);
}

TEST_F(RoutineScreensTest, AnUnreadRunIsNeverRepeated) {
  Recorder recorder;
  const wire::NodeView view = routine_run_unknown_view(recorder.offer());
  EXPECT_EQ(view.kind, wire::NodeView::Kind::Ack);
  EXPECT_EQ(view.line.text, kRoutineRunUnknown);
  EXPECT_EQ(view.line.mark, wire::Mark::Unknown);
  ASSERT_EQ(view.actions.size(), 1U);
  EXPECT_EQ(view.actions[0].verb, "Проверить");
  EXPECT_EQ(recorder.offered.back(),
            SessionAction{action::Routine{routine_action::ListRoutines{}}});
}

}  // namespace routine_screens_test
}  // namespace kova::session
