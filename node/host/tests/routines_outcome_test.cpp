// Finished routine jobs shown by the node: the list after a reading or a
// run, and a run whose result could not be read, never repeated.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "kova/node_host/legacy_node.h"
#include "kova/session/routine_screens.h"
#include "kova/testkit/temp_dir.h"

namespace kova::node_host {
namespace routines_outcome_test {

using Show = wire::Event::Show;

// Fixture that assembles a node over channels with no worker behind them. A test hands the node a
// finished job directly and looks at the view it then shows.
class RoutinesOutcome : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(temp_.path() / "onboarding-permissions.done") << "1\n";
    // make_channel returns the sender first and the receiver second. For jobs the node gets the
    // sender and the fixture the receiver; for results and chunks it is the other way round.
    auto host_jobs = make_channel<SceneJob>(kHostJobCapacity);
    auto results = make_channel<JobResult>(kResultCapacity);
    auto chunks = make_channel<Chunk>(kChunkCapacity);
    // The fixture keeps its ends for the whole test, so the node does not find its channels
    // closed.
    jobs_.emplace(std::move(host_jobs.second));
    results_.emplace(std::move(results.first));
    chunks_.emplace(std::move(chunks.first));
    SceneHost::Parts parts;
    parts.data_dir = temp_.path();
    parts.host_jobs.emplace(std::move(host_jobs.first));
    parts.results.emplace(std::move(results.second));
    parts.chunks.emplace(std::move(chunks.second));
    node_ = LegacyNode::assemble(SceneHost(std::move(parts)), LegacyNode::Options{});
    (void)shown();
  }

  // Polls once and returns the last view shown, or nothing if no view came. The events are
  // consumed, so a second call sees only what happened since; SetUp uses this to clear away the
  // views of the start.
  std::optional<wire::NodeView> shown() {
    std::vector<wire::Event> events;
    node_->poll(events);
    std::optional<wire::NodeView> last;
    for (wire::Event& event : events) {
      if (auto* show = std::get_if<Show>(&event.v)) last = std::move(show->view);
    }
    return last;
  }
  wire::NodeView outcome(const routine_jobs::PendingRoutineJob& pending,
                         const routine_jobs::RoutineJobResult& result) {
    EXPECT_TRUE(node_->show_routines_outcome(pending, result));
    // If no view came, an empty one is returned, so the test fails on its comparisons instead of
    // reading an empty optional.
    return shown().value_or(wire::NodeView{});
  }

  testkit::TempDir temp_;
  std::optional<Receiver<SceneJob>> jobs_;
  std::optional<Sender<JobResult>> results_;
  std::optional<Sender<Chunk>> chunks_;
  // Declared last, so the node is destroyed before the channel ends and the data folder it works
  // with.
  std::unique_ptr<LegacyNode> node_;
};

TEST_F(RoutinesOutcome, ARunWithoutRoutinesReadOffersACheckAndNoRepeat) {
  // The run's result could not be read, so the run may or may not have happened. Hence the mark
  // Unknown, and a check as the way forward.
  const wire::NodeView view =
      outcome(routine_jobs::RunRoutine{"r1"}, std::unexpected(routine_jobs::ReadFailed{}));
  EXPECT_EQ(view.kind, wire::NodeView::Kind::Ack);
  EXPECT_EQ(view.line.text, session::kRoutineRunUnknown);
  EXPECT_EQ(view.line.mark, wire::Mark::Unknown);
  ASSERT_EQ(view.actions.size(), 1U);
  EXPECT_EQ(view.actions[0].verb, "Проверить");
  // The offered check is the only action: the run itself is not offered again.
  EXPECT_EQ(node_->offers().size(), 1U);
}

TEST_F(RoutinesOutcome, AReadingShowsTheListOrItsFailure) {
  session::RoutinesRead runs_only;
  // A reading with one run and no routines still gives a list, and its single row comes from the
  // run. State 6 appears there as "Не выполнено".
  runs_only.runs = {session::RoutineRun{
      .run_id = "r1", .state = 6, .at = {}, .step_labels = {}, .step_states = {}}};
  const wire::NodeView list = outcome(routine_jobs::ReadRoutines{}, runs_only);
  EXPECT_EQ(list.name, "Рутины");
  ASSERT_EQ(list.rows.size(), 1U);
  EXPECT_EQ(list.rows[0].detail, "Не выполнено");

  // The same ReadFailed as in the test above, but for a reading: the pending job decides the text
  // and the mark, and here the mark is Failed, not Unknown.
  const wire::NodeView failed =
      outcome(routine_jobs::ReadRoutines{}, std::unexpected(routine_jobs::ReadFailed{}));
  EXPECT_EQ(failed.line.text, session::kRoutinesReadFailed);
  EXPECT_EQ(failed.line.mark, wire::Mark::Failed);
}

}  // namespace routines_outcome_test
}  // namespace kova::node_host
