// The real kovad on a store file whose coding queue an earlier run left
// with tasks "running": at start each is settled by what the journal knows
// of its operation.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "kova/contracts/code_queue.h"
#include "kova/node_code/code_lane.h"
#include "kova/store/admission.h"
#include "kova/testkit/scoped_env.h"
#include "kovad_fixture.h"

namespace kova::daemon::testing {
namespace {

namespace coding = contracts::coding;
using coding::QueuePhase;

class KovadCodeQueue : public DaemonTest {
 protected:
  void SetUp() override {
    past_first_run();
    repo_ = temp_.path() / "repo";
    std::filesystem::create_directories(repo_);
    const std::string init =
        "cd '" + repo_.string() +
        "' && { git init -q -b main . && git commit -q --allow-empty -m first"
        " && git worktree add -q -b kept .kova/worktrees/kept ; } >/dev/null 2>&1";
    ASSERT_EQ(std::system(init.c_str()), 0);
  }

  coding::Intent create(const contracts::Uuid& id, const char* name) const {
    return {coding::CreateWorktreeIntent{id, *coding::WorkspacePath::try_new(repo_.string()),
                                         *coding::CodingName::try_new(name), std::nullopt}};
  }
  // The task as a worker holds it: claimed, not yet settled.
  coding::Task running(coding::Intent intent) const {
    return {.revision = 1,
            .intent = std::move(intent),
            .workspace = std::filesystem::canonical(repo_).string(),
            .priority = coding::QueuePriority::Normal,
            .phase = QueuePhase::Running,
            .decision = std::nullopt,
            .status = std::nullopt,
            .cancel_requested = false};
  }
  std::optional<coding::Task> stored(const contracts::Uuid& id) {
    auto store = store::admission::open(store_path().string());
    if (!store) return std::nullopt;
    auto tasks = store->coding_queue();
    if (!tasks) return std::nullopt;
    for (coding::Task& task : *tasks) {
      if (std::visit([](const auto& i) { return i.intent_id; }, task.intent.v) == id) return task;
    }
    return std::nullopt;
  }

  testkit::ScopedEnv home_{"HOME", temp_.path().string()};
  testkit::ScopedEnv no_system_{"GIT_CONFIG_NOSYSTEM", "1"};
  testkit::ScopedEnv author_{"GIT_AUTHOR_NAME", "Test"};
  testkit::ScopedEnv author_mail_{"GIT_AUTHOR_EMAIL", "test@example.invalid"};
  testkit::ScopedEnv committer_{"GIT_COMMITTER_NAME", "Test"};
  testkit::ScopedEnv committer_mail_{"GIT_COMMITTER_EMAIL", "test@example.invalid"};
  std::filesystem::path repo_;
};

TEST_F(KovadCodeQueue, TasksLeftRunningAreSettledAtStartAsTheirOperationsSay) {
  const contracts::Uuid never_dispatched = contracts::Uuid::new_v4();
  const contracts::Uuid created = contracts::Uuid::new_v4();
  const contracts::Uuid awaiting = contracts::Uuid::new_v4();
  const coding::Intent removal{
      coding::RemoveWorktreeIntent{awaiting, *coding::WorkspacePath::try_new(repo_.string()),
                                   *coding::CodingName::try_new("kept")}};
  {
    auto store = store::admission::open(store_path().string());
    ASSERT_TRUE(store.has_value());
    auto done = node_host::coding_lane::dispatch_code(*store, create(created, "made"));
    ASSERT_TRUE(done.has_value() && !done->is_pending());
    auto asked = node_host::coding_lane::dispatch_code(*store, removal);
    ASSERT_TRUE(asked.has_value() && asked->confirmation().has_value());
    ASSERT_TRUE(store->save_coding_task(0, running(create(never_dispatched, "never"))));
    ASSERT_TRUE(store->save_coding_task(0, running(create(created, "made"))));
    ASSERT_TRUE(store->save_coding_task(0, running(removal)));
  }

  ASSERT_NO_FATAL_FAILURE(start(kKovad));
  EXPECT_EQ(quit_daemon(), 0);

  struct Case {
    const char* what;
    contracts::Uuid id;
    QueuePhase phase;
    bool status;
  };
  const Case cases[] = {
      {"no operation journaled", never_dispatched, QueuePhase::Interrupted, false},
      {"its operation succeeded", created, QueuePhase::Finished, true},
      {"its operation awaits consent", awaiting, QueuePhase::Review, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<coding::Task> task = stored(c.id);
    ASSERT_TRUE(task.has_value());
    EXPECT_EQ(task->phase, c.phase);
    EXPECT_EQ(task->status.has_value(), c.status);
    EXPECT_EQ(task->revision, 2U);
  }
}

}  // namespace
}  // namespace kova::daemon::testing
