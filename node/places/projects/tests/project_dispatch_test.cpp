// A project operation through the engine on a real store file: its status,
// the same status for the same intent again (one operation), and a refusal
// as the node's dispatch failure.
#include "kova/node_host/dispatch_intent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/core/planner.h"
#include "kova/node_host/host_effects.h"
#include "kova/place_projects/project_jobs.h"
#include "kova/project_storage/reads.h"
#include "kova/store/sqlite_store.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"

namespace kova::place_projects {
namespace project_dispatch_test {

namespace p = contracts::projects;

// Each test gets an instance of its own, so it begins with a new store and the first creation can
// expect portfolio version 0.
class ProjectDispatch : public ::testing::Test {
 protected:
  // Keep this above `store_`: members are built in order and destroyed in reverse, so the
  // directory exists before the store opens its file there and outlives the store.
  testkit::TempDir dir_;
  store::SqliteStore store_{*store::testing::open_new_store(dir_.file("kova.sqlite3"))};
};

// Hands out a reference into `status`, so the caller must keep that status alive while using the
// id. Both alternatives of `v` carry an id, which lets the two dispatches be compared whichever
// state each is in.
const contracts::OperationId& operation_of(const contracts::OperationStatusProjection& status) {
  return status.is_pending() ? std::get<contracts::PendingOperation>(status.v).operation_id
                             : std::get<contracts::TerminalOperation>(status.v).operation_id;
}

TEST_F(ProjectDispatch, AnIntentDispatchedTwiceIsOneOperation) {
  // Built once and passed to both dispatches, because its id is what makes the second one a
  // repetition. A second `new_v4()` would make a different intent.
  const p::Intent create{
      p::CreateProjectIntent{contracts::Uuid::new_v4(), 0, *p::ProjectName::try_new("Ремонт")}};
  const auto at = node_host::host_effects::canonical_host_now();
  const auto first = node_host::projects::dispatch_native(store_, create, at);
  ASSERT_TRUE(first.has_value());
  // Must come before the `std::get` below, which throws if the variant holds the pending
  // alternative.
  ASSERT_FALSE(first->is_pending());
  EXPECT_EQ(std::get<contracts::TerminalOperation>(first->v).receipt.outcome,
            contracts::ReceiptOutcome::Succeeded);
  // Again, a second later: the journal's answer for the same operation.
  const auto again = node_host::projects::dispatch_native(
      store_, create, *contracts::Timestamp::from_parts(at.seconds() + 1, 0));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(operation_of(*again), operation_of(*first));
  // Equal ids alone would not show that nothing was written twice, so the projects are counted as
  // well.
  auto cockpit = store_.project_cockpit({});
  ASSERT_TRUE(cockpit);
  EXPECT_EQ(cockpit->projects.size(), 1U);
}

TEST_F(ProjectDispatch, ARefusedIntentIsADispatchFailureOfKindTwo) {
  struct Case {
    const char* name;
    p::Intent intent;
    DispatchFailure failure;
  };
  // One above the limit is the smallest version past it, so these cases stand right at the edge.
  const std::vector<Case> cases{
      {"a creation past the last portfolio version",
       p::Intent{p::CreateProjectIntent{contracts::Uuid::new_v4(),
                                        core::kMaxExpectedPortfolioVersion + 1,
                                        *p::ProjectName::try_new("Ремонт")}},
       DispatchFailure{.kind = 2, .code = 0}},
      {"a selection past the last portfolio version",
       p::Intent{p::SelectProjectIntent{contracts::Uuid::new_v4(),
                                        core::kMaxExpectedPortfolioVersion + 1,
                                        contracts::Uuid::new_v4()}},
       DispatchFailure{.kind = 2, .code = 0}},
  };
  for (const Case& c : cases) {
    const ProjectResult done = run_project_job(
        store_,
        ProjectJob{ProjectJob::Operation{c.intent, node_host::host_effects::canonical_host_now()}});
    // Null when the job answered with another alternative. The ASSERT then ends the whole test,
    // not just this case, hence the case name in each message.
    const auto* status = std::get_if<ProjectResult::Status>(&done.outcome);
    ASSERT_NE(status, nullptr) << c.name;
    ASSERT_FALSE(status->status.has_value()) << c.name;
    EXPECT_EQ(status->status.error(), c.failure) << c.name;
  }
}

// An export is built when its job runs; a project the store does not hold
// builds none and dispatches nothing.
TEST_F(ProjectDispatch, AnExportIsBuiltByItsJobOrAnswersThatItWasNot) {
  const contracts::Uuid project = contracts::Uuid::new_v4();
  ASSERT_TRUE(node_host::projects::dispatch_native(
      store_, p::Intent{p::CreateProjectIntent{project, 0, *p::ProjectName::try_new("Ремонт")}},
      node_host::host_effects::canonical_host_now()));
  // The project's id is read back from the store for the cases below. The size check also guards
  // the `front()` call there.
  const auto created = store_.project_cockpit({});
  ASSERT_TRUE(created && created->projects.size() == 1U);
  struct Case {
    const char* name;
    contracts::Uuid project_id;
    bool built;
  };
  const std::vector<Case> cases{
      {"a project of the store", created->projects.items().front().project_id, true},
      {"a project not there", contracts::Uuid::new_v4(), false},
  };
  for (const Case& c : cases) {
    const ProjectResult done = run_project_job(
        store_, ProjectJob{ProjectJob::Export{c.project_id, contracts::Uuid::new_v4()}});
    if (c.built) {
      const auto* status = std::get_if<ProjectResult::Status>(&done.outcome);
      ASSERT_NE(status, nullptr) << c.name;
      EXPECT_TRUE(status->status.has_value()) << c.name;
    } else {
      // `NotBuilt` is an alternative of its own, distinct from a `Status` that carries a dispatch
      // failure.
      EXPECT_TRUE(std::holds_alternative<ProjectResult::NotBuilt>(done.outcome)) << c.name;
    }
  }
  auto activity = store_.project_activity({cases[0].project_id, 30});
  ASSERT_TRUE(activity);
  // One entry for the creation and one for the single export that was built: 1 + 1 = 2.
  EXPECT_EQ(activity->entries.size(), 2U);
}

}  // namespace project_dispatch_test
}  // namespace kova::place_projects
