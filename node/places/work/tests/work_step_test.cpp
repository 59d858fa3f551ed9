// A thinking step of the work screens asked from the item on screen, and
// "stop" ending it while it runs: the step's cancel flag is set, and what
// its job brings back is not shown over the node's answer.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kova/brain/brain_settings.h"
#include "kova/node_host/legacy_node.h"
#include "kova/node_host/pending_key_gate.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/node_voice/audio_lease.h"
#include "kova/os/keychain/testing/fake_keychain.h"
#include "kova/place_work/place.h"
#include "kova/store/testing/new_store.h"
#include "legacy_node_test_support.h"
#include "place_job_support.h"

namespace kova::node_host {
namespace work_step_test {

namespace c = kova::contracts;
namespace w = kova::contracts::work;

w::Work step_work() {
  c::Uuid::Bytes bytes{};
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[15] = 7;
  const w::WorkText text = *w::WorkText::try_new("Собрать документы");
  return w::Work{c::WorkId{c::Uuid(bytes)},
                 1,
                 w::Goal{text, std::nullopt, {}, {}},
                 w::WorkState::Active,
                 {},
                 {},
                 false};
}

class WorkStep : public legacy_node_testing::LegacyNodeTest {
 protected:
  void SetUp() override {
    LegacyNodeTest::SetUp();
    open();
  }

  // Runs the job the node handed its worker, as the worker would.
  void run_on_worker(const SceneJob& job) {
    auto store = store::testing::open_new_store((temp_.path() / "worker.sqlite3").string());
    ASSERT_TRUE(store.has_value());
    kova::node_host::legacy_node_testing::run_place_job(job, *results_, *store, temp_.path());
  }
};

TEST_F(WorkStep, StopEndsTheStepUnderWayAndItsResultIsNotShown) {
  const w::Work work = step_work();
  ASSERT_TRUE(node_->dispatch_session_action(
      session::action::Work{session::WorkAction{session::work_action::OpenWork{work}}}));
  const auto item = shown();
  ASSERT_TRUE(item);
  ASSERT_FALSE(item->actions.empty());
  EXPECT_EQ(item->actions.front().verb, "Продолжить");

  ASSERT_TRUE(node_->dispatch_session_action(session::action::PlaceStep::of(
      place_work::kPlaceName, place_work::ContinueWork{work.id, c::Uuid::new_v4()})));
  auto job = jobs_->try_recv();
  ASSERT_TRUE(job);
  // A second step waits for the first.
  EXPECT_EQ(node_->dispatch_session_action(session::action::PlaceStep::of(
                place_work::kPlaceName, place_work::ContinueWork{work.id, c::Uuid::new_v4()})),
            std::unexpected(wire::Refusal::Busy));
  (void)poll();

  node_->stop();
  const auto stopped = shown();
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->line.text, "Остановился.");

  // The job's result comes back after the stop: nothing is shown over the
  // node's answer (run on, it would have failed on a work its store does
  // not hold, and said so).
  ASSERT_NO_FATAL_FAILURE(run_on_worker(*job));
  EXPECT_FALSE(shown().has_value());
  // With nothing under way, "stop" is no longer the work's.
  auto* place = node_->find_place(place_work::kPlaceName);
  ASSERT_NE(place, nullptr);
  EXPECT_FALSE(place->stop());
}

// "stop" reaches the work's other jobs too: the list read after it sees
// its cancel flag set and brings back nothing to show.
TEST_F(WorkStep, StopReachesAListOfTheWorksUnderWay) {
  ASSERT_TRUE(node_->dispatch_session_action(
      session::action::Work{session::WorkAction{session::work_action::ListWorks{}}}));
  auto job = jobs_->try_recv();
  ASSERT_TRUE(job);
  (void)poll();

  node_->stop();
  const auto stopped = shown();
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->line.text, "Остановился.");

  ASSERT_NO_FATAL_FAILURE(run_on_worker(*job));
  EXPECT_FALSE(shown().has_value());
  auto* place = node_->find_place(place_work::kPlaceName);
  ASSERT_NE(place, nullptr);
  EXPECT_FALSE(place->stop());

  // Unstopped, the same list is read and shown.
  ASSERT_TRUE(node_->dispatch_session_action(
      session::action::Work{session::WorkAction{session::work_action::ListWorks{}}}));
  job = jobs_->try_recv();
  ASSERT_TRUE(job);
  (void)poll();
  ASSERT_NO_FATAL_FAILURE(run_on_worker(*job));
  EXPECT_TRUE(shown().has_value());
}

// A step waits for the worker with its key in the scene host's pending key
// gate: "stop" withdraws it, so the worker never runs it (nor starts the
// cortex worker for it) and the place may ask again; the scene host's own
// stop while the step runs raises the gate's cancel flag, which the step
// reads, and it ends with nothing shown.
TEST_F(WorkStep, AStepIsWithdrawnFromTheGateByStopAndEndsOnTheGatesCancelFlag) {
  struct Case {
    const char* name;
    bool stopped_before_it_runs;
  };
  const Case cases[] = {
      {"stopped before the worker came to it", true},
      {"the scene host stopped while it ran", false},
  };
  const w::Work work = step_work();
  PendingKeyGate& gate = node_->host().gate();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(node_->dispatch_session_action(
        session::action::Work{session::WorkAction{session::work_action::OpenWork{work}}}));
    (void)poll();
    ASSERT_TRUE(node_->dispatch_session_action(session::action::PlaceStep::of(
        place_work::kPlaceName, place_work::ContinueWork{work.id, c::Uuid::new_v4()})));
    auto job = jobs_->try_recv();
    ASSERT_TRUE(job);
    EXPECT_EQ(gate.mark(job->key), PendingKeyGate::kWanted);
    (void)poll();
    if (c.stopped_before_it_runs) {
      node_->stop();
      const auto stopped = shown();
      ASSERT_TRUE(stopped);
      EXPECT_EQ(stopped->line.text, "Остановился.");
      EXPECT_EQ(gate.mark(job->key), PendingKeyGate::kWithdrawn);
      // What the worker asks before it runs the job.
      EXPECT_FALSE(gate.arm(job->key));
      // The withdrawn step never reports: the place is free for the next.
      ASSERT_TRUE(node_->dispatch_session_action(session::action::PlaceStep::of(
          place_work::kPlaceName, place_work::ContinueWork{work.id, c::Uuid::new_v4()})));
      job = jobs_->try_recv();
      ASSERT_TRUE(job);
      EXPECT_EQ(gate.mark(job->key), PendingKeyGate::kWanted);
      ASSERT_TRUE(gate.arm(job->key));
      node_->stop();
      (void)poll();
    } else {
      ASSERT_TRUE(gate.arm(job->key));
      gate.cancel_all();
    }
    // Run on, it would fail on a work its store does not hold, and say so.
    ASSERT_NO_FATAL_FAILURE(run_on_worker(*job));
    gate.observe(job->key);
    EXPECT_FALSE(shown().has_value());
    auto* place = node_->find_place(place_work::kPlaceName);
    ASSERT_NE(place, nullptr);
    EXPECT_FALSE(place->stop());
  }

  // A gate that takes no more keys (answers withdrawn but not yet come to)
  // refuses the step as busy, and nothing reaches the worker.
  std::vector<JobKey> held;
  while (!gate.full()) {
    held.push_back(JobKey{.job = c::Uuid::new_v4(), .session = c::Uuid::new_v4()});
    ASSERT_TRUE(gate.register_key(held.back()));
  }
  EXPECT_EQ(node_->dispatch_session_action(session::action::PlaceStep::of(
                place_work::kPlaceName, place_work::ContinueWork{work.id, c::Uuid::new_v4()})),
            std::unexpected(wire::Refusal::Busy));
  EXPECT_FALSE(jobs_->try_recv().has_value());
  for (const JobKey& key : held) gate.observe(key);
}

TEST_F(WorkStep, EachStepOutcomeHasItsScreen) {
  auto* place = dynamic_cast<place_work::WorkPlace*>(node_->find_place(place_work::kPlaceName));
  ASSERT_NE(place, nullptr);
  const w::Work work = step_work();
  namespace wl = work_lane;
  const auto screen = [&](wl::WorkLaneOutcome outcome) {
    EXPECT_TRUE(place->show_step_outcome(outcome));
    return shown();
  };

  const auto proposed =
      screen({wl::Proposed{work,
                           contracts::cortex::Decision{contracts::cortex::Decision::Wait{}},
                           {"Собрать справки", "Заказать выписку"},
                           c::Uuid::new_v4()}});
  ASSERT_TRUE(proposed);
  EXPECT_EQ(proposed->kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(proposed->line.text, "Предлагаю следующий шаг.");
  EXPECT_EQ(proposed->body, (types::Body{std::string("- Собрать справки\n- Заказать выписку")}));
  ASSERT_EQ(proposed->actions.size(), 3U);
  EXPECT_EQ(proposed->actions[0].verb, "Принять");
  EXPECT_EQ(proposed->actions[1].verb, "Поправить");

  const struct {
    wl::WorkLaneOutcome outcome;
    wire::Line line;
  } cases[] = {
      {{wl::Refused{wl::RefusalReason::Paused}}, {"Работа на паузе.", wire::Mark::Unknown}},
      {{wl::Refused{wl::RefusalReason::Stale}},
       {"Данные работы изменились. Спросите ещё раз.", wire::Mark::Unknown}},
      {{wl::Failed{wl::WorkLaneFailure::ModelUnavailable}},
       {"Модель сейчас недоступна.", wire::Mark::Failed}},
      {{wl::Failed{wl::WorkLaneFailure::General}}, {"Не получилось.", wire::Mark::Failed}},
      {{wl::BrainReply{work, "Начните со списка."}}, {"Начните со списка.", wire::Mark::None}},
      {{wl::Proposed{work,
                     contracts::cortex::Decision{contracts::cortex::Decision::Wait{}},
                     {},
                     c::Uuid::new_v4()}},
       {"Следующего шага пока нет.", wire::Mark::None}},
  };
  for (const auto& c : cases) {
    const auto view = screen(c.outcome);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->line, c.line);
  }
  // An item whose project had to be brought into focus shows as the item,
  // its line marked done.
  const auto item = screen({wl::Work{work}});
  const auto focused = screen({wl::Focused{work, {}}});
  ASSERT_TRUE(item && focused);
  EXPECT_EQ(focused->kind, item->kind);
  EXPECT_EQ(focused->name, item->name);
  EXPECT_EQ(focused->line, (wire::Line{item->line.text, wire::Mark::Done}));
  // A stopped step was answered by the stop.
  EXPECT_TRUE(place->show_step_outcome({wl::Stopped{}}));
  EXPECT_FALSE(shown().has_value());
}

// A work request's job names the work item it works for, so that the worker
// runs it on a handle bound to that item; a list of the works names none.
TEST_F(WorkStep, AWorkRequestsJobNamesItsWorkItem) {
  const w::Work work = step_work();
  struct Case {
    const char* name;
    session::SessionAction action;
    std::optional<c::WorkId> item;
  };
  const std::vector<Case> cases{
      {"a step of the item",
       session::action::PlaceStep::of(place_work::kPlaceName,
                                      place_work::ContinueWork{work.id, c::Uuid::new_v4()}),
       work.id},
      {"the list of the works",
       session::action::Work{session::WorkAction{session::work_action::ListWorks{}}}, std::nullopt},
  };
  for (const Case& test : cases) {
    ASSERT_TRUE(node_->dispatch_session_action(
        session::action::Work{session::WorkAction{session::work_action::OpenWork{work}}}));
    ASSERT_TRUE(shown()) << test.name;
    ASSERT_TRUE(node_->dispatch_session_action(test.action)) << test.name;
    auto job = jobs_->try_recv();
    ASSERT_TRUE(job) << test.name;
    const auto* placed = std::get_if<scene_jobs::Place>(&job->v);
    ASSERT_TRUE(placed != nullptr && placed->job) << test.name;
    EXPECT_EQ(placed->job->work_item(), test.item) << test.name;
    (void)poll();
    ASSERT_NO_FATAL_FAILURE(run_on_worker(*job)) << test.name;
    (void)poll();
  }
}

}  // namespace work_step_test
}  // namespace kova::node_host
