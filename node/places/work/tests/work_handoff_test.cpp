// An accepted coding goal of a work item goes to the coding queue, in the
// worktree of the item's linked coding checkpoint, and the work screen
// shows the queued task or why there is none.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kova/contracts/cortex.h"
#include "kova/contracts/day.h"
#include "kova/contracts/workflow.h"
#include "kova/node_code/code_lane.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/node_host/system_runtime.h"
#include "kova/place_work/coding_handoff.h"
#include "kova/place_work/place.h"
#include "kova/session/code_screens.h"
#include "kova/store/admission.h"
#include "kova/store/testing/new_store.h"
#include "kova/task_storage/current_tasks.h"
#include "kova/workflows/runs.h"
#include "legacy_node_test_support.h"
#include "node_screens_test_support.h"

namespace kova::node_host {
namespace work_handoff_test {

namespace c = kova::contracts;
namespace w = kova::contracts::work;
namespace coding = kova::contracts::coding;
namespace ho = kova::place_work::coding_handoff;

c::Uuid handoff_uuid(std::uint8_t last) {
  c::Uuid::Bytes bytes{};
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[15] = last;
  return c::Uuid(bytes);
}

w::WorkRef handoff_coding_ref(std::string key) {
  return w::WorkRef{
      decltype(w::WorkRef::v){std::in_place_index<w::WorkRef::kCoding>, std::move(key)}};
}

w::Work handoff_work(std::vector<w::WorkRef> links) {
  return w::Work{c::WorkId{handoff_uuid(7)},
                 1,
                 w::Goal{*w::WorkText::try_new("Выпустить сайт"), std::nullopt, {}, {}},
                 w::WorkState::Active,
                 std::move(links),
                 {},
                 false};
}

const std::string kStoredKey(64, 'b');

// A store holding one checkpoint under kStoredKey, its worktree in `repo`.
void save_handoff_checkpoint(store::SqliteStore& store, const std::filesystem::path& repo) {
  ASSERT_TRUE(
      store.save_coding(kStoredKey, 0,
                        coding::Checkpoint{.version = coding::kCheckpointVersion,
                                           .revision = 1,
                                           .goal = "Почини вход",
                                           .repo = *coding::WorkspacePath::try_new(repo.string()),
                                           .name = *coding::CodingName::try_new("fix-login"),
                                           .phase = coding::CheckpointPhase::Ready,
                                           .steps = 0,
                                           .pending = std::nullopt,
                                           .messages = {}}));
}

class WorkHandOff : public legacy_node_testing::LegacyNodeTest {
 protected:
  void SetUp() override {
    LegacyNodeTest::SetUp();
    repo_ = temp_.path() / "repo";
    std::filesystem::create_directories(repo_);
    auto opened = store::testing::open_new_store((temp_.path() / "worker.sqlite3").string());
    ASSERT_TRUE(opened.has_value());
    store_.emplace(std::move(*opened));
    ASSERT_NO_FATAL_FAILURE(save_handoff_checkpoint(*store_, repo_));
  }

  std::filesystem::path repo_;
  std::optional<store::SqliteStore> store_;
};

TEST_F(WorkHandOff, TheRunGoesIntoTheLinkedCheckpointsWorktreeOnce) {
  const c::Uuid intent_id = handoff_uuid(9);
  const struct {
    const char* name;
    std::vector<w::WorkRef> links;
    std::string goal;
    std::optional<ho::HandOffFailure> failure;
  } cases[] = {
      {"no links", {}, "Цель: «Выпустить сайт»", ho::HandOffFailure::NoRepository},
      {"a checkpoint no longer stored",
       {handoff_coding_ref(std::string(64, 'c'))},
       "Цель: «Выпустить сайт»",
       ho::HandOffFailure::NoRepository},
      {"a goal with a line break",
       {handoff_coding_ref(kStoredKey)},
       "Цель\nдругая",
       ho::HandOffFailure::BadGoal},
      {"the first stored checkpoint after a gone one",
       {handoff_coding_ref(std::string(64, 'c')), handoff_coding_ref(kStoredKey)},
       "Цель: «Выпустить сайт»",
       std::nullopt},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    auto intent = ho::agent_intent(*store_, handoff_work(t.links), t.goal, intent_id);
    if (t.failure) {
      EXPECT_EQ(intent, std::unexpected(*t.failure));
      continue;
    }
    ASSERT_TRUE(intent.has_value());
    const auto* run = std::get_if<coding::RunAgentIntent>(&intent->v);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->intent_id, intent_id);
    EXPECT_EQ(run->repo.str(), repo_.string());
    EXPECT_EQ(run->name.str(), "fix-login");
    EXPECT_EQ(run->goal.str(), t.goal);
    EXPECT_FALSE(run->owned.has_value());
  }

  // Queued once: the same acceptance again finds the task already queued.
  const w::Work work = handoff_work({handoff_coding_ref(kStoredKey)});
  const c::Uuid accepted = handoff_uuid(3);
  const std::string goal = "Цель: «Выпустить сайт»";
  EXPECT_EQ(ho::handoff_intent_id(accepted, goal), ho::handoff_intent_id(accepted, goal));
  EXPECT_NE(ho::handoff_intent_id(accepted, goal), ho::handoff_intent_id(accepted, goal + "!"));
  const auto first = ho::hand_off(*store_, work, goal, ho::handoff_intent_id(accepted, goal));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->phase, coding::QueuePhase::Planning);
  const auto again = ho::hand_off(*store_, work, goal, ho::handoff_intent_id(accepted, goal));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *first);
  const auto queue = store_->coding_queue();
  ASSERT_TRUE(queue.has_value());
  EXPECT_EQ(queue->size(), 1U);
}

// Through a real scene host and its coding worker on the node's store file.
class WorkHandOffScreens : public testing::NodeScreensTest {
 protected:
  void TearDown() override { node_.reset(); }

  // The step outcome a coding goal was accepted with, as the lane gives it.
  std::optional<wire::Event::Show> accept_goal(const w::Work& work) {
    auto* place = dynamic_cast<place_work::WorkPlace*>(node_->find_place(place_work::kPlaceName));
    EXPECT_NE(place, nullptr);
    if (place == nullptr) return std::nullopt;
    const std::string goal = "Цель: «Выпустить сайт»";
    work_lane::WorkLaneOutcome outcome{
        work_lane::Delegated{work,
                             c::cortex::CandidateAction{c::cortex::CandidateAction::Generate{
                                 c::cortex::Lane::Coding, goal}},
                             c::cortex::Snapshot{.version = c::cortex::kSnapshotVersion,
                                                 .work = work,
                                                 .sequence = 0,
                                                 .query = goal,
                                                 .entities = {},
                                                 .relations = {},
                                                 .events = {},
                                                 .candidates = {},
                                                 .work_choices = {},
                                                 .omissions = {},
                                                 .budget = {}},
                             0}};
    EXPECT_TRUE(place->show_step_outcome(outcome));
    return settle();
  }
};

TEST_F(WorkHandOffScreens, AnAcceptedCodingGoalIsQueuedAndTheWorkScreenSaysSo) {
  const std::filesystem::path repo = dir_.path() / "repo";
  std::filesystem::create_directories(repo);
  auto store = store::admission::open(dir_.file("kova.sqlite3"));
  ASSERT_TRUE(store.has_value());
  ASSERT_NO_FATAL_FAILURE(save_handoff_checkpoint(*store, repo));

  // The work item stored as the lane creates it; the run is taken in bound
  // to it. Its coding link is the one the step was accepted with.
  work_lane::Controller lane{std::nullopt};
  const std::atomic<bool> cancel{false};
  const auto proposed = lane.execute(
      *store,
      work_lane::WorkRequest{work_lane::CommandRequest{.work_id = std::nullopt,
                                                       .project_id = std::nullopt,
                                                       .request_id = handoff_uuid(11),
                                                       .command = work_lane::WorkCommand::Create,
                                                       .text = "Выпустить сайт",
                                                       .consent = false}},
      cancel);
  const auto* changed = std::get_if<work_lane::Changed>(&proposed.v);
  ASSERT_NE(changed, nullptr);
  const auto confirmation = changed->status.confirmation();
  ASSERT_TRUE(confirmation.has_value());
  const auto stored =
      lane.execute(*store,
                   work_lane::WorkRequest{work_lane::ConfirmRequest{
                       changed->work.id, true, confirmation->descriptor.confirmation_id,
                       changed->status.operation_id()}},
                   cancel);
  const auto* made = std::get_if<work_lane::Work>(&stored.v);
  ASSERT_NE(made, nullptr);
  w::Work work = made->work;
  work.links.push_back(handoff_coding_ref(kStoredKey));

  const auto queued = accept_goal(work);
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->view.line, (wire::Line{std::string(ho::kQueuedLine), wire::Mark::Done}));
  EXPECT_EQ(queued->view.body, (types::Body{std::string("Цель: «Выпустить сайт»")}));
  EXPECT_EQ(testing::action_verbs(queued->view), (std::vector<std::string>{"Код", "К работе"}));
  const auto queue = store->coding_queue();
  ASSERT_TRUE(queue.has_value());
  ASSERT_FALSE(queue->empty());
  const auto* run = std::get_if<coding::RunAgentIntent>(&queue->front().intent.v);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->name.str(), "fix-login");
  EXPECT_EQ(run->goal.str(), "Цель: «Выпустить сайт»");

  const auto unlinked = accept_goal(handoff_work({}));
  ASSERT_TRUE(unlinked);
  EXPECT_EQ(unlinked->view.line,
            (wire::Line{std::string(ho::line_of(ho::HandOffFailure::NoRepository)),
                        wire::Mark::Unknown}));
}

TEST_F(WorkHandOffScreens, AnAcceptedCheckpointContinuationIsCarriedOnByTheCodeScreens) {
  const std::filesystem::path repo = dir_.path() / "repo";
  std::filesystem::create_directories(repo);
  auto store = store::admission::open(dir_.file("kova.sqlite3"));
  ASSERT_TRUE(store.has_value());
  ASSERT_NO_FATAL_FAILURE(save_handoff_checkpoint(*store, repo));
  auto* place = dynamic_cast<place_work::WorkPlace*>(node_->find_place(place_work::kPlaceName));
  ASSERT_NE(place, nullptr);
  const w::Work work = handoff_work({handoff_coding_ref(kStoredKey)});
  const work_lane::WorkLaneOutcome outcome{work_lane::Delegated{
      work, c::cortex::CandidateAction{c::cortex::CandidateAction::Coding{kStoredKey, 1}},
      c::cortex::Snapshot{.version = c::cortex::kSnapshotVersion,
                          .work = work,
                          .sequence = 0,
                          .query = "Почини вход",
                          .entities = {},
                          .relations = {},
                          .events = {},
                          .candidates = {},
                          .work_choices = {},
                          .omissions = {},
                          .budget = {}},
      0}};
  ASSERT_TRUE(place->show_step_outcome(outcome));
  const auto continued = settle();
  ASSERT_TRUE(continued);
  EXPECT_EQ(continued->view.name, "fix-login");
  EXPECT_EQ(continued->view.line,
            (wire::Line{std::string(session::kCheckpointContinued), wire::Mark::Done}));
}

TEST_F(WorkHandOffScreens, AnAcceptedRunContinuationAdvancesTheLinkedRun) {
  namespace wf = kova::contracts::workflow;
  auto store = store::admission::open(dir_.file("kova.sqlite3"));
  ASSERT_TRUE(store.has_value());
  // A run of one step that creates a task, not yet advanced.
  const c::Uuid run_id = handoff_uuid(21);
  auto definition = wf::WorkflowDefinition::try_new(
      handoff_uuid(22), wf::kWorkflowDefinitionVersion,
      {wf::WorkflowStepDefinition{wf::WorkflowStepDefinition::Operation{c::Intent{c::day::Intent{
          c::day::CreateTaskIntent{handoff_uuid(23), *c::day::TaskTitle::try_new("Купить хлеб"),
                                   std::nullopt, std::nullopt, std::nullopt}}}}}});
  ASSERT_TRUE(definition);
  ASSERT_TRUE(
      workflows::create_run::create_run(*store, run_id, *definition, SystemRuntime::system_now()));

  auto* place = dynamic_cast<place_work::WorkPlace*>(node_->find_place(place_work::kPlaceName));
  ASSERT_NE(place, nullptr);
  const w::Work work = handoff_work({});
  const work_lane::WorkLaneOutcome outcome{work_lane::Delegated{
      work, c::cortex::CandidateAction{c::cortex::CandidateAction::Workflow{run_id, 1}},
      c::cortex::Snapshot{.version = c::cortex::kSnapshotVersion,
                          .work = work,
                          .sequence = 0,
                          .query = "Купить хлеб",
                          .entities = {},
                          .relations = {},
                          .events = {},
                          .candidates = {},
                          .work_choices = {},
                          .omissions = {},
                          .budget = {}},
      0}};
  ASSERT_TRUE(place->show_step_outcome(outcome));
  const auto shown_run = settle();
  ASSERT_TRUE(shown_run);
  EXPECT_NE(shown_run->view.line.mark, wire::Mark::Failed) << shown_run->view.line.text;
  const auto tasks = task_storage::current_task_projections(*store);
  ASSERT_TRUE(tasks.has_value());
  ASSERT_EQ(tasks->size(), 1U);
  EXPECT_EQ(tasks->front().title.str(), "Купить хлеб");
}

}  // namespace work_handoff_test
}  // namespace kova::node_host
