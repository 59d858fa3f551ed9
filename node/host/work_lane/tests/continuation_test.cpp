// The processes a work item has under way, as its snapshot shows them:
// continuation candidates and relations over a real store file holding a
// workflow run and a coding checkpoint.
#include <gtest/gtest.h>

#include "kova/contracts/day.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"
#include "kova/work_lane/controller.h"

namespace continuation_test {

namespace wl = kova::work_lane;
namespace cx = kova::contracts::cortex;
namespace w = kova::contracts::work;
namespace wf = kova::contracts::workflow;
namespace coding = kova::contracts::coding;
using kova::contracts::Uuid;

// A version 5 id is a hash of the namespace and the name, so one name gives the same id on each
// call. The test leans on this: "task" is hashed once for the link and again for the entity, and
// both must name the same thing.
Uuid continuation_id(std::string_view name) {
  return Uuid::new_v5(Uuid{}, name);
}

cx::Entity product_entity(w::WorkRef reference, std::optional<Uuid> project = std::nullopt) {
  // The key is built before `reference` is moved into the origin below. It holds just the index of
  // the alternative, so the stored run and the gone run both get "product-5" and can be told apart
  // only by the id in their origin.
  const std::string key = "product-" + std::to_string(reference.v.index());
  cx::Source source{.key = key,
                    .origin = cx::Origin{cx::Origin::Product{std::move(reference)}},
                    .authority = cx::Authority{cx::Authority::Work{kova::contracts::WorkId{Uuid{}}, 1}},
                    .project = project,
                    .digest = std::string(64, '0'),
                    .window = {0, 1, 1},
                    .observed_at = {},
                    .expires_at = {}};
  return cx::Entity{std::move(source), "текст", 1};
}

// Chooses the alternative by number, since each of these four is built from a plain Uuid and the
// type alone would not say which is meant. Any number other than 0, 2 or 5 ends in alternative 7,
// so a new kind needs a case of its own.
w::WorkRef ref_of(std::size_t kind, const Uuid& id) {
  w::WorkRef out;
  switch (kind) {
    case 0:
      out.v.emplace<0>(id);
      break;
    case 2:
      out.v.emplace<2>(id);
      break;
    case 5:
      out.v.emplace<5>(id);
      break;
    default:
      out.v.emplace<7>(id);
      break;
  }
  return out;
}

// Alternative 6 is built from a text key and not from a Uuid, which is why it cannot go through
// `ref_of`.
w::WorkRef coding_ref(std::string key) {
  w::WorkRef out;
  out.v.emplace<6>(std::move(key));
  return out;
}

TEST(ContinuationStates, FollowWhereTheProcessStands) {
  using S = cx::CandidateState;
  // The position in the table is the numeric value of the run state, so the loop fixes the order
  // of the enumerators as well as the mapping: a state inserted in the middle would shift every
  // row after it.
  const S runs[] = {S::Ready,   S::Waiting,   S::Ready,  S::Waiting,
                    S::Unknown, S::Succeeded, S::Failed, S::Failed};
  for (std::uint8_t i = 0; i < 8; ++i) {
    EXPECT_EQ(wl::candidate_state_of(static_cast<wf::WorkflowRunState>(i)), runs[i]) << int{i};
  }
  const S phases[] = {S::Ready, S::Unknown, S::Ready, S::Ready, S::Failed};
  for (std::uint8_t i = 0; i < 5; ++i) {
    EXPECT_EQ(wl::candidate_state_of(static_cast<coding::CheckpointPhase>(i)), phases[i]) << int{i};
  }
}

TEST(Continuations, ContinueTheStoredProcessesTheEntitiesNameAndRelateTheirResults) {
  kova::testkit::TempDir dir;
  // Declared after `dir`, so it is destroyed first and the store is closed before the folder
  // object that holds its file goes away.
  kova::store::SqliteStore store =
      *kova::store::testing::open_new_store((dir.path() / "kova.sqlite3").string());
  const auto at = *kova::contracts::Timestamp::from_unix_millis(1'797'000'000'000);

  // A run of one operation step, linked to its operation.
  const Uuid run_id = continuation_id("run");
  // This id ties two places together: the step is linked to it below, and the entity at position 2
  // names it. That pair is what yields the ResultOf relation at the end.
  const Uuid operation = continuation_id("operation");
  using Step = wf::WorkflowStepDefinition;
  const wf::WorkflowDefinition definition = *wf::WorkflowDefinition::try_new(
      continuation_id("definition"), 1,
      {Step{Step::Operation{kova::contracts::Intent{
          kova::contracts::day::Intent{kova::contracts::day::CreateTaskIntent{
              continuation_id("intent"), *kova::contracts::day::TaskTitle::try_new("Купить хлеб"),
              std::nullopt, std::nullopt, std::nullopt}}}}}});
  // The run is inserted with 1 and linked to its operation afterwards; the candidate is expected
  // to carry 2. The expected number thus comes from the stored run after the link, not from this
  // object.
  const wf::WorkflowRun run = *wf::WorkflowRun::try_new(
      run_id, definition.definition_id(), 1, 1, wf::WorkflowRunState::Running, definition, at, at,
      {{0, wf::WorkflowStepState::Pending, std::nullopt, std::nullopt, std::nullopt}});
  ASSERT_TRUE(store.insert_workflow_run(run, definition));
  ASSERT_TRUE(store.link_workflow_step(
      run_id, 0, 1, operation, continuation_id("step-intent"),
      *kova::contracts::RequestBinding::from_hex(std::string(64, 'a')), 2));
  // A key of 64 "b" has a checkpoint in the store. The key of 64 "c" among the links below has
  // neither a checkpoint nor an entity.
  const std::string key(64, 'b');
  ASSERT_TRUE(
      store.save_coding(key, 0,
                        coding::Checkpoint{.version = coding::kCheckpointVersion,
                                           .revision = 1,
                                           .goal = "Почини вход",
                                           .repo = *coding::WorkspacePath::try_new("/home/u/repo"),
                                           .name = *coding::CodingName::try_new("fix-login"),
                                           .phase = coding::CheckpointPhase::ToolPrepared,
                                           .steps = 1,
                                           .pending = coding::Proposal{coding::Proposal::Check{}},
                                           .messages = {}}));

  const Uuid project = continuation_id("project");
  const Uuid gone_run = continuation_id("gone");
  // The item is never written to the store; the function under test gets it directly. Its goal
  // reappears as the description of the workflow candidate, while the coding candidate takes the
  // goal of its checkpoint.
  w::Work work{.id = kova::contracts::WorkId{continuation_id("work")},
               .revision = 1,
               .goal = w::Goal{*w::WorkText::try_new("Выпустить сайт"), std::nullopt, {}, {}},
               .state = w::WorkState::Active,
               .links = {},
               .assessments = {},
               .training_consent = false};
  // A run no longer stored, a checkpoint no entity names and a task make
  // no candidate.
  work.links = {ref_of(2, continuation_id("task")), ref_of(5, gone_run), ref_of(5, run_id),
                coding_ref(std::string(64, 'c')), coding_ref(key)};
  // Positions matter here: the numbers in `requires_` and in the relations index this list. The
  // run is 0, the checkpoint 1, the operation 2, the project 3, the task 4 and the gone run 5.
  const std::vector<cx::Entity> entities = {
      product_entity(ref_of(5, run_id)),
      product_entity(coding_ref(key)),
      product_entity(ref_of(7, operation)),
      product_entity(ref_of(0, project)),
      product_entity(ref_of(2, continuation_id("task")), project),
      product_entity(ref_of(5, gone_run)),
  };

  auto candidates = wl::continuation_candidates(store, work, entities);
  ASSERT_TRUE(candidates.has_value());
  // A fatal check, because the two elements are indexed right after it.
  ASSERT_EQ(candidates->size(), 2U);
  const cx::Candidate& workflow = (*candidates)[0];
  // The number counts the candidates made, not the links passed over: the run stands at link
  // position 2 and is still "continue-0", and the checkpoint at position 4 is "continue-1".
  EXPECT_EQ(workflow.id, "continue-0");
  EXPECT_EQ(workflow.lane, cx::Lane::Daily);
  EXPECT_EQ(workflow.description, "Выпустить сайт");
  EXPECT_EQ(workflow.action, (cx::CandidateAction{cx::CandidateAction::Workflow{run_id, 2}}));
  EXPECT_EQ(workflow.state, cx::CandidateState::Waiting);
  EXPECT_EQ(workflow.requires_, std::vector<std::uint16_t>{0});
  const cx::Candidate& checkpoint = (*candidates)[1];
  EXPECT_EQ(checkpoint.id, "continue-1");
  EXPECT_EQ(checkpoint.lane, cx::Lane::Coding);
  EXPECT_EQ(checkpoint.description, "Почини вход");
  EXPECT_EQ(checkpoint.action, (cx::CandidateAction{cx::CandidateAction::Coding{key, 1}}));
  EXPECT_EQ(checkpoint.state, cx::CandidateState::Unknown);
  EXPECT_EQ(checkpoint.requires_, std::vector<std::uint16_t>{1});

  auto relations = wl::snapshot_relations(store, entities);
  ASSERT_TRUE(relations.has_value());
  // Entity 2, the operation, is the result of entity 0, the run, through the stored link. Entity
  // 4, the task, references entity 3 because its source carries that project's id. The whole list
  // is compared, so the gone run at position 5 must add nothing.
  EXPECT_EQ(*relations, (std::vector<cx::Relation>{{2, 0, cx::RelationKind::ResultOf},
                                                   {4, 3, cx::RelationKind::References}}));
}

}  // namespace continuation_test
