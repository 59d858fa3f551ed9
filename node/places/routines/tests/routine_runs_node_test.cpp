// The recent workflow runs as the node's routines screen lists them: each
// run read from the store, its recorded steps with the steps of its
// definition at their positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/contracts/machine.h"
#include "kova/contracts/workflow.h"
#include "kova/node_host/system_runtime.h"
#include "kova/node_workflows/workflow_wakeups.h"
#include "kova/place_routines/routine_store.h"
#include "kova/session/routine_actions.h"
#include "kova/session/routine_screens.h"
#include "kova/session/session_action.h"
#include "kova/workflows/runs.h"
#include "node_screens_test_support.h"

namespace kova::node_host::testing {
namespace {

namespace c = kova::contracts;
namespace wf = kova::contracts::workflow;

class RoutineRunsNodeTest : public NodeScreensTest {};

TEST_F(RoutineRunsNodeTest, ARunShowsItsRecordedStepsUnderTheStepsOfItsDefinition) {
  const c::Timestamp now = SystemRuntime::system_now();
  const c::Timestamp until = *c::Timestamp::from_parts(now.seconds() + 86'400, 0);
  const auto open = [](const char* application) {
    return wf::WorkflowStepDefinition{wf::WorkflowStepDefinition::Operation{
        c::Intent{c::machine::Intent{c::machine::OpenApplicationIntent{
            .intent_id = c::Uuid::new_v4(),
            .application = *c::machine::ApplicationName::try_new(application)}}}}};
  };
  auto definition = wf::WorkflowDefinition::try_new(
      c::Uuid::new_v4(), wf::kWorkflowDefinitionVersion,
      {wf::WorkflowStepDefinition{wf::WorkflowStepDefinition::WaitTime{until}}, open("Telegram"),
       open("Заметки")});
  ASSERT_TRUE(definition);
  const c::Uuid run_id = c::Uuid::new_v4();
  const store::SqliteStore store = *node_->host().store();
  ASSERT_TRUE(workflows::create_run::create_run(store, run_id, *definition, now));
  // Advanced once, it waits at its first step for tomorrow.
  HostStepPorts ports(store);
  ASSERT_TRUE(workflows::advance_run(store, ports, run_id, now));

  ASSERT_TRUE(node_->dispatch_session_action(
      session::action::Routine{session::routine_action::ListRoutines{}}));
  const Show list = settled();
  EXPECT_EQ(list.view.name, "Рутины");
  const Show run = act(list, "Запуск");
  EXPECT_EQ(run.view.name, "Запуск");
  ASSERT_TRUE(run.view.body.has_value());
  const auto* steps = std::get_if<std::vector<types::Step>>(&run.view.body->v);
  ASSERT_NE(steps, nullptr);
  std::vector<std::string> texts;
  for (const types::Step& step : *steps) texts.push_back(step.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Ожидание или разрешённое наблюдение",
                                             "Открыть приложение: Telegram",
                                             "Открыть приложение: Заметки"}));
}

// The routine shown is edited behind the screen before its start is
// confirmed: nothing runs and the screen says so; started again from the
// list, the routine as it stands runs.
TEST_F(RoutineRunsNodeTest, AStartOfARoutineEditedSinceItWasShownSaysThatNothingRan) {
  const store::SqliteStore store = *node_->host().store();
  const auto save = [&](std::optional<std::string> id, std::optional<std::uint64_t> revision) {
    return place_routines::routine_store::run_job(
        store, dir_.path(),
        {place_routines::routine_jobs::Save{
            {.expected_revision = revision,
             .name = "Утро",
             .steps = {routines::RoutineStep{routines::RoutineStep::App{"KovaNoSuchApplication"}}},
             .submitted_at = "2026-03-01T09:00:00.000Z",
             .routine_id = std::move(id),
             .intent_id = c::Uuid::new_v4()}}},
        SystemRuntime::system_now());
  };
  const auto created = save(std::nullopt, std::nullopt);
  ASSERT_TRUE(created.saved);

  ASSERT_TRUE(node_->dispatch_session_action(
      session::action::Routine{session::routine_action::ListRoutines{}}));
  const Show list = settled();
  const Show question = act(act(list, "Утро"), "Запустить");
  ASSERT_EQ(save(created.saved->id, created.saved->revision).error, std::nullopt);
  const Show refused = act(question, "Запустить один раз");
  EXPECT_EQ(refused.view.line,
            (wire::Line{std::string(session::kRoutineNotRun), wire::Mark::Failed}));
  EXPECT_EQ(action_verbs(refused.view), std::vector<std::string>{"К рутинам"});

  const Show started =
      act(act(act(act(refused, "К рутинам"), "Утро"), "Запустить"), "Запустить один раз");
  EXPECT_EQ(started.view.name, "Запуск");
  EXPECT_EQ(started.view.kind, wire::NodeView::Kind::Process);
}

}  // namespace
}  // namespace kova::node_host::testing
