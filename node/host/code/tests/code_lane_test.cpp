// The coding lane over a real store file and a real git repository: queued
// worktree jobs run through the engine and settle, the user's decision on a
// removal, the queue operations' refusals, recovery of a task a stopped
// daemon left running, and terminals this node owns. The queue's own rules
// (one row per intent id, 1,024 rows, the claim's scoring, three running
// in three workspaces, a cancel that stops a fake agent's run) follow.
#include "code_lane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "code_effects.h"
#include "coding_test_env.h"
#include "kova/node_host/host_engine.h"
#include "kova/os/git/worktree.h"
#include "kova/os/process.h"
#include "kova/os/terminal/terminal_registry.h"
#include "kova/store/admission.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"

namespace code_lane_test {

using namespace std::chrono_literals;
namespace coding = kova::contracts::coding;
namespace lane = kova::node_host::coding_lane;
namespace operations = lane::queue::operations;
using coding::QueuePhase;
using kova::contracts::Uuid;
using kova::node_host::DesktopFailure;
using kova::node_host::DesktopFailureKind;
using kova::node_host::JobError;

using kova::node_host::testing::init_repository;
using kova::node_host::testing::path_of;
using kova::node_host::testing::sh;

// How the lane refuses: its queue operations, terminals and listing alike.
const std::unexpected<JobError> kRefused{JobError::Refused};

coding::CodingName name_of(const char* name) {
  return *coding::CodingName::try_new(name);
}

// False for no status, for an operation that has not ended, and for one that ended in another
// outcome.
bool succeeded(const std::optional<kova::contracts::OperationStatusProjection>& status) {
  if (!status) return false;
  const auto* ended = std::get_if<kova::contracts::TerminalOperation>(&status->v);
  return ended != nullptr && ended->receipt.outcome == kova::contracts::ReceiptOutcome::Succeeded;
}

// Member order matters: env_ and store_ are built from temp_'s path, and state_, declared last, is
// destroyed first, so the terminals it owns are closed while the store and the folder still exist.
class CodeLane : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = temp_.path() / "repo";
    ASSERT_TRUE(init_repository(repo_));
  }

  coding::Intent create(const Uuid& id, const char* name) const {
    return {coding::CreateWorktreeIntent{id, path_of(repo_), name_of(name), std::nullopt}};
  }
  coding::Intent remove(const Uuid& id, const char* name) const {
    return {coding::RemoveWorktreeIntent{id, path_of(repo_), name_of(name)}};
  }
  // Finds a task by its intent id in the whole queue. A store failure and an unknown id both give
  // none, so a test cannot tell them apart here.
  std::optional<coding::Task> task(const Uuid& id) {
    auto tasks = store_.coding_queue();
    if (!tasks) return std::nullopt;
    for (coding::Task& t : *tasks) {
      if (std::visit([](const auto& i) { return i.intent_id; }, t.intent.v) == id) return t;
    }
    return std::nullopt;
  }

  kova::testkit::TempDir temp_;
  kova::node_host::testing::CodingTestEnv env_{temp_.path()};
  std::filesystem::path repo_;
  kova::store::SqliteStore store_{
      *kova::store::testing::open_new_store(temp_.file("kova.sqlite3"))};
  lane::NativeCodeState state_;
};

TEST_F(CodeLane, AQueuedWorktreeIsCreatedThroughTheEngineAndTheTaskFinishes) {
  const Uuid id = Uuid::new_v4();
  auto queued = operations::enqueue(store_, create(id, "fix-login"));
  ASSERT_TRUE(queued.has_value());
  EXPECT_EQ(queued->phase, QueuePhase::Planning);
  EXPECT_EQ(queued->workspace, std::filesystem::canonical(repo_).string());
  // The same request again is harmless; another intent under that id is not.
  EXPECT_EQ(operations::enqueue(store_, create(id, "fix-login")), queued);
  EXPECT_EQ(operations::enqueue(store_, create(id, "other")), kRefused);

  // True means a task was claimed and worked, false that nothing could be claimed; the task's own
  // outcome is read from the store.
  EXPECT_EQ(lane::queue::work_one(store_, state_), true);
  auto done = task(id);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->phase, QueuePhase::Finished);
  EXPECT_TRUE(succeeded(done->status));
  EXPECT_TRUE(std::filesystem::is_directory(repo_ / ".kova" / "worktrees" / "fix-login"));
  EXPECT_EQ(lane::queue::work_one(store_, state_), false);

  auto listing = lane::surface::list_worktrees(repo_);
  ASSERT_TRUE(listing.has_value());
  ASSERT_EQ(listing->entries.size(), 1U);
  EXPECT_EQ(listing->entries[0].name, "fix-login");
  EXPECT_FALSE(listing->more);

  // A finished task can no longer be reprioritised; a cancel leaves it as it is.
  EXPECT_EQ(operations::prioritize(store_, id, coding::QueuePriority::High), kRefused);
  EXPECT_EQ(operations::cancel(store_, id), *done);
}

TEST_F(CodeLane, ARemovalWaitsForTheUserAndADecisionInTimeRunsIt) {
  ASSERT_TRUE(sh(repo_, "git worktree add -q -b gone .kova/worktrees/gone"));
  const Uuid in_time = Uuid::new_v4();
  const Uuid too_late = Uuid::new_v4();
  ASSERT_TRUE(operations::enqueue(store_, remove(in_time, "gone")).has_value());
  ASSERT_TRUE(operations::enqueue(store_, remove(too_late, "gone")).has_value());
  // Both tasks aim at the same worktree, yet both reach review: the first no longer holds the
  // workspace once it waits there.
  EXPECT_EQ(lane::queue::work_one(store_, state_), true);
  EXPECT_EQ(lane::queue::work_one(store_, state_), true);

  auto review = task(in_time);
  ASSERT_TRUE(review.has_value());
  ASSERT_EQ(review->phase, QueuePhase::Review);
  const auto& awaited = *review->status->confirmation();
  const auto confirm = [](const kova::contracts::ConfirmationProjection& c) {
    return kova::contracts::ConfirmationIntent{
        kova::contracts::ConfirmIntent{c.descriptor.confirmation_id, c.descriptor.operation_id}};
  };
  // decide takes the time as an argument, so the test picks its moments exactly, requested_at here
  // and expires_at below, and needs no waiting.
  auto decided = operations::decide(store_, confirm(awaited), awaited.descriptor.requested_at);
  ASSERT_TRUE(decided.has_value() && decided->has_value());
  EXPECT_EQ((*decided)->phase, QueuePhase::Queued);
  // A second decision on the same confirmation is refused: the task left "review".
  EXPECT_EQ(operations::decide(store_, confirm(awaited), awaited.descriptor.requested_at),
            kRefused);

  // Exactly at the expiry the other task is interrupted instead.
  auto late = task(too_late);
  ASSERT_TRUE(late.has_value());
  const auto& late_awaited = *late->status->confirmation();
  auto expired =
      operations::decide(store_, confirm(late_awaited), late_awaited.descriptor.expires_at);
  // Expiry is not an error of the call: the decision is answered with the task as it was settled.
  ASSERT_TRUE(expired.has_value() && expired->has_value());
  EXPECT_EQ((*expired)->phase, QueuePhase::Interrupted);
  EXPECT_FALSE((*expired)->decision.has_value());

  // Only in_time is left to claim; the interrupted task is not taken up again, so the removal runs
  // once.
  EXPECT_EQ(lane::queue::work_one(store_, state_), true);
  auto done = task(in_time);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->phase, QueuePhase::Finished);
  EXPECT_TRUE(succeeded(done->status));
  EXPECT_FALSE(std::filesystem::exists(repo_ / ".kova" / "worktrees" / "gone"));
}

TEST_F(CodeLane, CancelAndRecoverySettleWhatNoWorkerWillFinish) {
  const Uuid waiting = Uuid::new_v4();
  const Uuid stranded = Uuid::new_v4();
  ASSERT_TRUE(operations::enqueue(store_, create(stranded, "stranded")).has_value());
  ASSERT_TRUE(operations::enqueue(store_, create(waiting, "waiting")).has_value());
  // A claim with no worker after it: the daemon stopped while it ran.
  auto claimed = store_.claim_coding_task();
  ASSERT_TRUE(claimed.has_value() && claimed->has_value());
  // The refusal also shows that the claim took stranded, the earlier row: a task still waiting
  // could be reprioritised.
  EXPECT_EQ(operations::prioritize(store_, stranded, coding::QueuePriority::Low), kRefused);

  auto cancelled = operations::cancel(store_, waiting);
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_EQ(cancelled->phase, QueuePhase::Cancelled);
  EXPECT_TRUE(cancelled->cancel_requested);
  // Repeating the cancel returns the same task, while an id the queue does not hold is refused.
  EXPECT_EQ(operations::cancel(store_, waiting), cancelled);
  EXPECT_EQ(operations::cancel(store_, Uuid::new_v4()), kRefused);

  ASSERT_TRUE(lane::queue::recover(store_).has_value());
  auto settled = task(stranded);
  ASSERT_TRUE(settled.has_value());
  EXPECT_EQ(settled->phase, QueuePhase::Interrupted);
  // The claim never led to a dispatch, so there is no operation whose status could be stored.
  EXPECT_FALSE(settled->status.has_value());
  EXPECT_EQ(lane::queue::work_one(store_, state_), false);
}

TEST_F(CodeLane, ARepositoryReachedThroughALinkIsQueuedAtItsTarget) {
  const std::filesystem::path link = temp_.path() / "link";
  std::filesystem::create_directory_symlink(repo_, link);
  auto queued = operations::enqueue(
      store_, {coding::CreateWorktreeIntent{Uuid::new_v4(), path_of(link), name_of("via-link"),
                                            std::nullopt}});
  ASSERT_TRUE(queued.has_value());
  // Because the workspace is the resolved path, tasks that name the link and tasks that name the
  // target count as one workspace, in which only one may run at a time.
  EXPECT_EQ(queued->workspace, std::filesystem::canonical(repo_).string());
  // A repository that is a file is refused before anything is journaled.
  const std::filesystem::path file = temp_.path() / "plain.txt";
  // The temporary stream closes at the end of this statement, so the file exists when the dispatch
  // checks the path.
  std::ofstream(file) << "x";
  auto refused = lane::dispatch_code(
      store_,
      {coding::CreateWorktreeIntent{Uuid::new_v4(), path_of(file), name_of("nope"), std::nullopt}});
  EXPECT_EQ(refused, std::unexpected(DesktopFailure{DesktopFailureKind::InvalidInput}));
}

TEST_F(CodeLane, TerminalsAreReadAndWrittenOnlyWhileThisNodeOwnsThem) {
  kova::os::set_tool_program(kova::os::terminal::kZshProgram, "/bin/sh");
  const Uuid intent = Uuid::new_v4();
  auto opened = state_.dispatch(store_, {coding::OpenTerminalIntent{intent, path_of(repo_)}});
  ASSERT_TRUE(opened.has_value());
  ASSERT_TRUE(succeeded(*opened));
  // Derived from the intent id with the label that dispatch uses, so the session is known without
  // reading the projection.
  const kova::contracts::TerminalSessionId session{
      kova::node_host::host_effects::derived_id(intent, "terminal-session")};
  ASSERT_TRUE(state_.owns_session(session));

  // The shell has to do the sum: the typed line contains $((40+2)), and kova-42 appears only once
  // the shell has run it. An echo of the input alone would not end the loop below.
  EXPECT_TRUE(state_.write(session, "echo kova-$((40+2))\n").has_value());
  EXPECT_EQ(state_.write(session, std::string(lane::kMaxTerminalInputBytes + 1, 'x')), kRefused);
  std::string seen;
  std::uint64_t cursor = 0;
  // At most 300 rounds of 10 ms, about three seconds. The output is gathered across reads because
  // the text may arrive in pieces, and next_cursor makes each read go on where the last one ended.
  for (int i = 0; i < 300 && seen.find("kova-42") == std::string::npos; ++i) {
    auto out = state_.read(session, cursor);
    ASSERT_TRUE(out.has_value());
    seen += out->bytes;
    cursor = out->next_cursor;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_NE(seen.find("kova-42"), std::string::npos);

  // A session this node did not open is refused, though the registry knows it.
  const kova::contracts::TerminalSessionId foreign{Uuid::new_v4()};
  // Opened through the registry itself, past NativeCodeState, so the registry knows the session
  // but no ownership set does.
  ASSERT_EQ(
      kova::os::terminal::TerminalRegistry::global().open(foreign.uuid().bytes(), repo_, true),
      kova::os::terminal::TerminalOpenOutcome::Opened);
  EXPECT_EQ(state_.read(foreign, 0), kRefused);
  EXPECT_EQ(state_.write(foreign, "exit\n"), kRefused);
  const Uuid foreign_close = Uuid::new_v4();
  EXPECT_EQ(state_.dispatch(store_, {coding::CloseTerminalIntent{foreign_close, foreign}}),
            kRefused);
  (void)kova::os::terminal::TerminalRegistry::global().close(foreign.uuid().bytes());

  auto closed = state_.dispatch(store_, {coding::CloseTerminalIntent{Uuid::new_v4(), session}});
  ASSERT_TRUE(closed.has_value());
  EXPECT_TRUE(succeeded(*closed));
  // The close succeeded with a projection that is no longer running, and that is what removes the
  // id from the set.
  EXPECT_FALSE(state_.owns_session(session));
  kova::os::set_tool_program(kova::os::terminal::kZshProgram, "");
}

TEST_F(CodeLane, AClosePassesWhenTheTerminalsFolderWentMeanwhile) {
  kova::os::set_tool_program(kova::os::terminal::kZshProgram, "/bin/sh");
  const std::filesystem::path root = temp_.path() / "scratch";
  std::filesystem::create_directories(root);
  const Uuid intent = Uuid::new_v4();
  ASSERT_TRUE(state_.dispatch(store_, {coding::OpenTerminalIntent{intent, path_of(root)}}));
  const kova::contracts::TerminalSessionId session{
      kova::node_host::host_effects::derived_id(intent, "terminal-session")};
  ASSERT_TRUE(state_.owns_session(session));
  // A close names no folder, so dispatch_code skips its folder check and the missing root does not
  // matter.
  std::filesystem::remove_all(root);
  auto closed = state_.dispatch(store_, {coding::CloseTerminalIntent{Uuid::new_v4(), session}});
  ASSERT_TRUE(closed.has_value());
  EXPECT_TRUE(succeeded(*closed));
  EXPECT_FALSE(state_.owns_session(session));
  kova::os::set_tool_program(kova::os::terminal::kZshProgram, "");
}

TEST_F(CodeLane, TheLastHandleOfTheStateClosesTheTerminalsItOwnsAndNoOther) {
  kova::os::set_tool_program(kova::os::terminal::kZshProgram, "/bin/sh");
  auto& terminals = kova::os::terminal::TerminalRegistry::global();
  std::vector<kova::contracts::TerminalSessionId> owned;
  {
    // A local state is used because the fixture's state_ lives until the end of the test. The copy
    // shares the same ownership record: sessions opened through copy are then written through
    // state, and both handles must go before anything is closed.
    lane::NativeCodeState state;
    const lane::NativeCodeState copy = state;
    for (int i = 0; i < 2; ++i) {
      const Uuid intent = Uuid::new_v4();
      ASSERT_TRUE(copy.dispatch(store_, {coding::OpenTerminalIntent{intent, path_of(repo_)}}));
      owned.emplace_back(kova::node_host::host_effects::derived_id(intent, "terminal-session"));
    }
    // Exactly 65,536 bytes reach the terminal.
    EXPECT_TRUE(state.write(owned[0], std::string(lane::kMaxTerminalInputBytes, ' ')));
  }
  const kova::contracts::TerminalSessionId foreign{Uuid::new_v4()};
  ASSERT_EQ(terminals.open(foreign.uuid().bytes(), repo_, true),
            kova::os::terminal::TerminalOpenOutcome::Opened);
  for (const auto& session : owned) {
    EXPECT_FALSE(terminals.read_output(session.uuid().bytes(), 0).has_value());
  }
  EXPECT_TRUE(terminals.read_output(foreign.uuid().bytes(), 0).has_value());
  (void)terminals.close(foreign.uuid().bytes());
  kova::os::set_tool_program(kova::os::terminal::kZshProgram, "");
}

TEST_F(CodeLane, TheBuiltInAgentRunsOnItsOwnRoadNotTheMachineAdapter) {
  // Without an installed configuration the built-in agent refuses before
  // anything runs: a definite failure, where the machine adapter's road
  // could only leave the run in doubt.
  const kova::contracts::PreparedEffect prepared{
      .effect_id = Uuid::new_v4(),
      .operation_id = Uuid::new_v4(),
      .plan_id = Uuid::new_v4(),
      .capability = kova::contracts::Capability::CodeAgentRun,
      .risk = kova::contracts::RiskClass::LocalReversible,
      .confirmation = kova::contracts::ConfirmationRequirement::Required,
      .prepared_at = {},
      .effect = kova::contracts::Effect{coding::Effect{coding::RunAgentEffect{
          Uuid::new_v4(), path_of(repo_), name_of("agent"), *coding::AgentGoal::try_new("fix it"),
          coding::AgentProvider::KovaRuvov, std::nullopt}}}};
  // Called directly, without enqueueing, planning or consent; the ids above are fresh ones that no
  // operation has.
  const auto outcome = kova::node_host::code_effects::execute(
      prepared, Uuid::new_v4(), kova::contracts::Timestamp{}, &store_);
  const auto* failed = std::get_if<kova::engine::ExecutionFailed>(&outcome.v);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->error.code, kova::contracts::OperationErrorCode::ExecutionFailed);
  // Not recoverable, unlike the unknown outcome in the next test, whose error is.
  EXPECT_FALSE(failed->error.recoverable);
}

// A worktree path is evidence only as an absolute path of at most 1024
// characters: a repository deep enough that its worktree's path is longer
// leaves the outcome in doubt, for creating and for removing alike (the
// second row removes the worktree the first made).
TEST_F(CodeLane, AWorktreePathPastTheEvidenceLimitIsNoEvidence) {
  // Builds a path of exactly 1010 characters. From a 30-character start, each round adds 201, a
  // separator and 200 letters: 231, 432, 633, 834. The loop stops at 810 or more, and the last
  // part gets 1010 - 834 - 1 = 175 letters, the 1 being its separator. Several parts are used
  // because file systems limit the length of a single name.
  std::filesystem::path deep = temp_.path();
  while (deep.native().size() < 1010 - 200) deep /= std::string(200, 'd');
  deep /= std::string(1010 - deep.native().size() - 1, 'r');
  // The repository itself stays within 1024, but /.kova/worktrees/long-way adds 25 characters and
  // brings the worktree to 1035.
  ASSERT_EQ(deep.native().size(), 1010U);
  ASSERT_TRUE(init_repository(deep));
  using kova::contracts::Capability;
  const auto prepared = [](Capability capability, coding::Effect effect) {
    return kova::contracts::PreparedEffect{
        .effect_id = Uuid::new_v4(),
        .operation_id = Uuid::new_v4(),
        .plan_id = Uuid::new_v4(),
        .capability = capability,
        .risk = kova::contracts::RiskClass::LocalReversible,
        .confirmation = kova::contracts::ConfirmationRequirement::Required,
        .prepared_at = {},
        .effect = kova::contracts::Effect{std::move(effect)}};
  };
  struct Case {
    const char* name;
    Capability capability;
    coding::Effect effect;
  };
  const Case cases[] = {
      {"create",
       Capability::CodeWorktreeCreate,
       {coding::CreateWorktreeEffect{path_of(deep), name_of("long-way"), std::nullopt}}},
      {"remove",
       Capability::CodeWorktreeRemove,
       {coding::RemoveWorktreeEffect{path_of(deep), name_of("long-way")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome = kova::node_host::code_effects::execute(
        prepared(c.capability, c.effect), Uuid::new_v4(), kova::contracts::Timestamp{}, &store_);
    // The work may well have been done; what is missing is acceptable evidence, so the outcome is
    // unknown and not failed.
    const auto* unknown = std::get_if<kova::engine::ExecutionUnknown>(&outcome.v);
    ASSERT_NE(unknown, nullptr) << "outcome " << outcome.v.index();
    EXPECT_EQ(unknown->error.code, kova::contracts::OperationErrorCode::EvidenceMismatch);
    EXPECT_TRUE(unknown->error.recoverable);
  }
}

// A fake outside agent: records its arguments, prints the fixture's JSON
// lines and hangs when its last argument is "hang".
constexpr const char* kFakeCodex = R"sh(#!/bin/sh
printf '%s\n' "$@" > "$KOVA_FAKE_LOG/codex.argv"
for last; do :; done
cat "$KOVA_FAKE_LOG/codex.stream" 2>/dev/null
if [ "$last" = hang ]; then sleep 60; fi
exit 0
)sh";

// Adds a fake codex program on the PATH to the fixture. Tests here either run queue tasks through
// work_one or claim them straight from the store to look at the claim's rules alone.
class CodeQueue : public CodeLane {
 protected:
  void SetUp() override {
    CodeLane::SetUp();
    std::filesystem::create_directories(bin_);
    // The script is written and closed before its permissions are set; without the execute bit it
    // could not be started.
    std::ofstream(bin_ / "codex") << kFakeCodex;
    std::filesystem::permissions(bin_ / "codex", std::filesystem::perms::owner_all);
    // Two JSON lines the fake prints on each run: one message and the end of the turn. The fake
    // finds the file through KOVA_FAKE_LOG.
    std::ofstream(temp_.path() / "codex.stream")
        << R"({"type":"item.completed","item":{"type":"agent_message","text":"done"}})"
           "\n"
        << R"({"type":"turn.completed"})"
           "\n";
  }

  // A store that cannot be read counts as 0 rows, which no test here expects, so such a failure
  // shows.
  std::size_t rows() {
    auto tasks = store_.coding_queue();
    return tasks ? tasks->size() : 0;
  }
  // Enqueues a worktree creation in `repo` at `priority`.
  Uuid queue_in(const std::filesystem::path& repo, coding::QueuePriority priority) {
    const Uuid id = Uuid::new_v4();
    EXPECT_TRUE(operations::enqueue(
        store_, {coding::CreateWorktreeIntent{id, path_of(repo), name_of("w"), std::nullopt}}));
    // Enqueue takes no priority, so a task starts at Normal and is moved afterwards.
    if (priority != coding::QueuePriority::Normal) {
      EXPECT_TRUE(operations::prioritize(store_, id, priority));
    }
    return id;
  }
  // The store's claim; the claimed task is ended at once so that it holds
  // neither a running slot nor its workspace.
  std::optional<Uuid> claim_and_end() {
    auto claimed = store_.claim_coding_task();
    if (!claimed || !*claimed) return std::nullopt;
    coding::Task ended = **claimed;
    ended.phase = QueuePhase::Finished;
    // save_coding_task takes the revision it expects to find and the new task, whose revision is
    // one higher.
    ended.revision = (*claimed)->revision + 1;
    EXPECT_TRUE(store_.save_coding_task((*claimed)->revision, ended));
    return std::visit([](const auto& i) { return i.intent_id; }, ended.intent.v);
  }
  // Unlike claim_and_end, this leaves the task running, so it keeps its slot and workspace.
  std::optional<Uuid> claim() {
    auto claimed = store_.claim_coding_task();
    if (!claimed || !*claimed) return std::nullopt;
    return std::visit([](const auto& i) { return i.intent_id; }, (**claimed).intent.v);
  }

  // Declared in this order because path_ reads bin_. The fake's folder stands first in PATH, and
  // the two system folders keep git and the shell reachable.
  std::filesystem::path bin_ = temp_.path() / "bin";
  kova::testkit::ScopedEnv path_{"PATH", bin_.string() + ":/usr/bin:/bin"};
  kova::testkit::ScopedEnv log_{"KOVA_FAKE_LOG", temp_.path().string()};
};

TEST_F(CodeQueue, OneRowPerIntentIdAndNoMoreThan1024Tasks) {
  std::vector<Uuid> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(queue_in(repo_, coding::QueuePriority::Normal));
  // The third of five is found by its id alone: asked again it comes back
  // as stored, under another kind it is refused.
  auto third = task(ids[2]);
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(operations::enqueue(store_, third->intent), *third);
  EXPECT_EQ(operations::enqueue(store_, remove(ids[2], "w")), kRefused);
  EXPECT_EQ(rows(), 5U);

  // Whatever their phases, 1,024 stored tasks leave no room for another.
  for (std::uint32_t n = 5; n < 1024; ++n) {
    // The rows are written straight to the store, from n = 5 to 1023, which makes 1019 and with
    // the five above 1024. Each copies the third task and changes only the intent, revision and
    // phase.
    coding::Task filler = *third;
    filler.intent = create(Uuid::new_v4(), "w");
    filler.revision = 1;
    filler.phase = n % 2 == 0 ? QueuePhase::Finished : QueuePhase::Cancelled;
    // The expected revision is 0 here, as no row with this id exists yet.
    ASSERT_TRUE(store_.save_coding_task(0, filler)) << n;
  }
  ASSERT_EQ(rows(), 1024U);
  EXPECT_EQ(operations::enqueue(store_, create(Uuid::new_v4(), "w")), kRefused);
  // A repeat needs no new row, so it is answered even when the queue is full.
  EXPECT_EQ(operations::enqueue(store_, third->intent), *third);
  EXPECT_EQ(rows(), 1024U);
}

TEST_F(CodeQueue, AClaimScoresAgePlusFourTimesPriorityAndATieGoesToTheEarlierRow) {
  // Steps: "l" queues a low task first, "h" a high one; "c" claims and
  // expects a high task, "C" the low one.
  struct Case {
    const char* what;
    std::string steps;
  };
  // First case, traced: each claim that passes the low task over ages it by one. At the eighth
  // claim it scores 7 against 8 for a new high, which is worth two priority steps of four. After
  // that, low has 8, a new high has 8, and the earlier row wins.
  std::string eight_claims;
  for (int i = 0; i < 8; ++i) eight_claims += "hc";
  // Second case: after seven claims low has 7. Two highs are queued together; the first is claimed
  // at 8 to 7, and the second, now aged by one, at 9 to 8. Low then has 9 and beats a new high at
  // 8 outright, without the help of row order.
  const Case cases[] = {
      {"low at age 8 ties a new high and is the earlier row", "l" + eight_claims + "hC"},
      {"low at age 9 beats a new high", "l" + eight_claims.substr(2) + "hhcc" + "hC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Uuid low;
    std::vector<Uuid> highs;
    for (const char step : c.steps) {
      if (step == 'l') low = queue_in(repo_, coding::QueuePriority::Low);
      if (step == 'h') highs.push_back(queue_in(repo_, coding::QueuePriority::High));
      if (step == 'c') {
        auto claimed = claim_and_end();
        ASSERT_TRUE(claimed.has_value());
        EXPECT_NE(*claimed, low);
        EXPECT_NE(std::find(highs.begin(), highs.end(), *claimed), highs.end());
      }
      if (step == 'C') {
        EXPECT_EQ(claim_and_end(), low);
      }
    }
    // End the new high task too, so the next case starts from an idle queue.
    ASSERT_TRUE(claim_and_end().has_value());
    // With the low task and the last high one ended, nothing carries its age into the next case.
    EXPECT_FALSE(claim_and_end().has_value());
  }
}

TEST_F(CodeQueue, AtMostThreeRunAndNeverTwoInOneWorkspace) {
  std::vector<std::filesystem::path> repos{repo_};
  for (const char* name : {"two", "three", "four"}) {
    repos.push_back(temp_.path() / name);
    // Plain folders are enough, as these tasks are claimed but never run.
    std::filesystem::create_directories(repos.back());
  }
  const Uuid first = queue_in(repos[0], coding::QueuePriority::Normal);
  const Uuid same_place = queue_in(repos[0], coding::QueuePriority::Normal);
  const Uuid second = queue_in(repos[1], coding::QueuePriority::Normal);
  const Uuid third = queue_in(repos[2], coding::QueuePriority::Normal);
  const Uuid fourth = queue_in(repos[3], coding::QueuePriority::Normal);

  EXPECT_EQ(claim(), first);
  EXPECT_EQ(claim(), second);  // the first's workspace is taken
  EXPECT_EQ(claim(), third);
  EXPECT_EQ(claim(), std::nullopt);  // three run; the fourth waits
  // The worker meets the same limit as a direct claim: with three running it takes nothing.
  EXPECT_EQ(lane::queue::work_one(store_, state_), false);
  EXPECT_EQ(task(fourth)->phase, QueuePhase::Planning);

  // The first settles: its workspace frees, and the older row of the two
  // that aged alike goes next.
  coding::Task done = *task(first);
  // Ending the task by hand frees both one of the three slots and repos[0]; same_place needs both.
  done.phase = QueuePhase::Finished;
  done.revision += 1;
  ASSERT_TRUE(store_.save_coding_task(done.revision - 1, done));
  EXPECT_EQ(claim(), same_place);
}

TEST_F(CodeQueue, CancellingARunningAgentTaskStopsItsRun) {
  ASSERT_TRUE(sh(repo_, "git worktree add -q -b agent .kova/worktrees/agent"));
  const Uuid id = Uuid::new_v4();
  // The goal becomes the fake's last argument, and hang makes it sleep for 60 seconds.
  ASSERT_TRUE(operations::enqueue(
      store_, {coding::RunAgentIntent{id, path_of(repo_), name_of("agent"),
                                      *coding::AgentGoal::try_new("hang"),
                                      coding::AgentProvider::Codex, std::nullopt}}));
  // A run waits for the user's consent first.
  ASSERT_EQ(lane::queue::work_one(store_, state_), true);
  auto review = task(id);
  ASSERT_TRUE(review.has_value());
  ASSERT_EQ(review->phase, QueuePhase::Review);
  const auto& awaited = review->status->confirmation()->descriptor;
  ASSERT_TRUE(operations::decide(store_,
                                 kova::contracts::ConfirmationIntent{kova::contracts::ConfirmIntent{
                                     awaited.confirmation_id, awaited.operation_id}},
                                 awaited.requested_at));

  // work_one blocks until the agent ends, so it runs on its own thread while the test cancels from
  // this one.
  auto worked =
      std::async(std::launch::async, [this] { return lane::queue::work_one(store_, state_); });
  const std::filesystem::path argv = temp_.path() / "codex.argv";
  // The fake writes its arguments before anything else, so this file shows that the agent has
  // started. The wait is at most about ten seconds, 1000 rounds of 10 ms.
  for (int i = 0; i < 1000 && !std::filesystem::exists(argv); ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(std::filesystem::exists(argv));
  EXPECT_EQ(task(id)->phase, QueuePhase::Running);

  auto cancelled = operations::cancel(store_, id);
  ASSERT_TRUE(cancelled.has_value());
  // A cancel of a running task records the request and stops the run; the worker that claimed it
  // writes the final phase.
  EXPECT_EQ(cancelled->phase, QueuePhase::Running);
  EXPECT_TRUE(cancelled->cancel_requested);
  // The agent would sleep a minute; the stop ends its run and the worker settles.
  ASSERT_EQ(worked.wait_for(30s), std::future_status::ready);
  // Being ready within 30 seconds has to come from the stop, as the fake sleeps for 60.
  EXPECT_EQ(worked.get(), true);
  auto settled = task(id);
  ASSERT_TRUE(settled.has_value());
  EXPECT_NE(settled->phase, QueuePhase::Running);
  EXPECT_TRUE(settled->cancel_requested);
  std::ifstream recorded(argv);
  std::string args((std::istreambuf_iterator<char>(recorded)), std::istreambuf_iterator<char>());
  // The fake writes one argument per line, so this fixes their order too. The path after -C is the
  // worktree named in the intent, not the repository.
  EXPECT_EQ(args, "exec\n--json\n--sandbox\nworkspace-write\n-C\n" +
                      kova::os::git::worktree_path(repo_, "agent").string() + "\nhang\n");
  // Cancelling it again stops nothing more and changes nothing.
  EXPECT_EQ(operations::cancel(store_, id), *settled);
}

TEST_F(CodeQueue, ADecisionForAnEndedTaskIsRefused) {
  ASSERT_TRUE(sh(repo_, "git worktree add -q -b gone .kova/worktrees/gone"));
  const Uuid id = Uuid::new_v4();
  ASSERT_TRUE(operations::enqueue(store_, remove(id, "gone")));
  ASSERT_EQ(lane::queue::work_one(store_, state_), true);
  coding::Task ended = *task(id);
  ASSERT_EQ(ended.phase, QueuePhase::Review);
  const auto awaited = ended.status->confirmation()->descriptor;
  const kova::contracts::ConfirmationIntent confirm{
      kova::contracts::ConfirmIntent{awaited.confirmation_id, awaited.operation_id}};
  // The task ended while still carrying the status it had in review: it
  // still holds the decision, and refuses it, whichever way it ended.
  for (const QueuePhase phase : {QueuePhase::Finished, QueuePhase::Cancelled}) {
    ended.phase = phase;
    // From revision r the two passes save r + 1 and r + 2; the status from review goes along
    // unchanged.
    ended.revision += 1;
    ASSERT_TRUE(store_.save_coding_task(ended.revision - 1, ended));
    // The time lies before the expiry, so it is the phase that causes the refusal.
    EXPECT_EQ(operations::decide(store_, confirm, awaited.requested_at), kRefused)
        << static_cast<int>(phase);
    EXPECT_EQ(task(id), ended);
  }
}

TEST_F(CodeLane, ADispatchTwiceReachesOneOperationAndAMissingFolderNone) {
  const Uuid id = Uuid::new_v4();
  auto first = lane::dispatch_code(store_, create(id, "twice"));
  // Called without the queue, so it is left to dispatch_code and the engine to handle the repeat.
  // The operation id is derived from the intent id, and the second call reaches the stored
  // operation.
  auto again = lane::dispatch_code(store_, create(id, "twice"));
  ASSERT_TRUE(first.has_value() && again.has_value());
  EXPECT_TRUE(succeeded(*first));
  EXPECT_EQ(first->operation_id(), again->operation_id());
  EXPECT_EQ(first->operation_id(), kova::node_host::host_effects::derived_id(id, "operation"));
  EXPECT_EQ(*first, *again);

  const Uuid missing = Uuid::new_v4();
  EXPECT_EQ(lane::dispatch_code(
                store_, {coding::CreateWorktreeIntent{missing, path_of(temp_.path() / "nowhere"),
                                                      name_of("lost"), std::nullopt}}),
            std::unexpected(DesktopFailure{DesktopFailureKind::InvalidInput}));
  // The state passes dispatch_code's failure on as the job error of its code.
  EXPECT_EQ(state_.dispatch(
                store_, {coding::OpenTerminalIntent{missing, path_of(temp_.path() / "nowhere")}}),
            kRefused);
  // Neither the direct call nor the one through the state stored an operation: the lookup works
  // and finds none, because the folder is checked before the engine is used.
  auto journaled = store_.lookup(
      kova::engine::ByOperation{kova::node_host::host_effects::derived_id(missing, "operation")});
  ASSERT_TRUE(journaled.has_value());
  EXPECT_FALSE(journaled->has_value());
}

TEST_F(CodeQueue, ACancelWhileRunningEndsInterruptedAndTheNextStartWithdrawsTheConfirmation) {
  ASSERT_TRUE(sh(repo_, "git worktree add -q -b kept .kova/worktrees/kept"));
  const Uuid id = Uuid::new_v4();
  ASSERT_TRUE(operations::enqueue(store_, remove(id, "kept")));
  // A worker claimed it and its dispatch left the removal awaiting consent;
  // the daemon stopped before the task was settled, and the user cancelled.
  ASSERT_EQ(claim(), id);
  // Dispatching without work_one leaves the confirmation in the engine's records while the stored
  // task still has no status.
  auto awaiting = lane::dispatch_code(store_, remove(id, "kept"));
  ASSERT_TRUE(awaiting.has_value() && awaiting->confirmation().has_value());
  auto cancelled = operations::cancel(store_, id);
  ASSERT_TRUE(cancelled.has_value());
  // No worker is left to settle it, but the cancel does not wait for one: a running task stays
  // Running until its worker or recover ends it.
  EXPECT_EQ(cancelled->phase, QueuePhase::Running);

  // The first recover ends the task and stores the status it finds, with the confirmation still
  // awaiting.
  ASSERT_TRUE(lane::queue::recover(store_).has_value());
  auto settled = task(id);
  ASSERT_TRUE(settled.has_value());
  EXPECT_EQ(settled->phase, QueuePhase::Interrupted);
  ASSERT_TRUE(settled->status.has_value());
  EXPECT_EQ(settled->status->confirmation()->status, kova::contracts::ConfirmationStatus::Awaiting);

  // The second recover starts from an interrupted task that still carries an awaiting
  // confirmation, and withdraws it.
  ASSERT_TRUE(lane::queue::recover(store_).has_value());
  auto withdrawn = kova::node_host::with_host_engine(store_, [&](const auto& engine) {
    return engine.operation_status(kova::engine::ByIntent{id});
  });
  ASSERT_TRUE(withdrawn.has_value() && withdrawn->has_value());
  EXPECT_NE((**withdrawn).confirmation()->status, kova::contracts::ConfirmationStatus::Awaiting);
  EXPECT_TRUE(std::filesystem::is_directory(repo_ / ".kova" / "worktrees" / "kept"));
}

TEST_F(CodeQueue, CancellingATaskInReviewWithdrawsItsConfirmation) {
  ASSERT_TRUE(sh(repo_, "git worktree add -q -b stays .kova/worktrees/stays"));
  const Uuid id = Uuid::new_v4();
  ASSERT_TRUE(operations::enqueue(store_, remove(id, "stays")));
  ASSERT_EQ(lane::queue::work_one(store_, state_), true);
  ASSERT_EQ(task(id)->phase, QueuePhase::Review);
  // No worker holds a task in review, so the cancel settles it at once, where a running one would
  // stay Running.
  auto cancelled = operations::cancel(store_, id);
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_EQ(cancelled->phase, QueuePhase::Cancelled);
  auto status = kova::node_host::with_host_engine(store_, [&](const auto& engine) {
    return engine.operation_status(kova::engine::ByIntent{id});
  });
  ASSERT_TRUE(status.has_value() && status->has_value());
  EXPECT_NE((**status).confirmation()->status, kova::contracts::ConfirmationStatus::Awaiting);
  // Nothing claims a cancelled task; the worktree stays.
  EXPECT_EQ(lane::queue::work_one(store_, state_), false);
  EXPECT_TRUE(std::filesystem::is_directory(repo_ / ".kova" / "worktrees" / "stays"));
}

TEST_F(CodeQueue, ATaskWhoseRepositoryWentIsClaimedNotRunAndInterrupted) {
  const std::filesystem::path gone = temp_.path() / "gone";
  // The folder has to exist while the task is queued, since the workspace is its resolved path; it
  // is removed only afterwards.
  ASSERT_TRUE(sh(temp_.path(), "git init -q -b main gone"));
  const Uuid id = queue_in(gone, coding::QueuePriority::Normal);
  std::filesystem::remove_all(gone);
  // True although nothing ran: the task was claimed and settled.
  EXPECT_EQ(lane::queue::work_one(store_, state_), true);
  auto settled = task(id);
  ASSERT_TRUE(settled.has_value());
  EXPECT_EQ(settled->phase, QueuePhase::Interrupted);
  // Nothing reached the engine, so there is no status to keep.
  EXPECT_FALSE(settled->status.has_value());
}

TEST_F(CodeLane, AWorktreeListingHoldsSixteenAndSaysWhenThereAreMore) {
  struct Case {
    int worktrees;
    std::size_t listed;
    bool more;
  };
  // With exactly 16 all are listed and more is already true, so more says that the listing is
  // full, not that a seventeenth worktree exists.
  const Case cases[] = {{15, 15, false}, {16, 16, true}, {17, 16, true}};
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.worktrees);
    // made carries over between the cases, so they add 15, 1 and 1 worktrees; the cases must stay
    // in rising order.
    for (; made < c.worktrees; ++made) {
      const std::string name = "w" + std::to_string(made);
      ASSERT_TRUE(sh(repo_, "git worktree add -q -b " + name + " .kova/worktrees/" + name));
    }
    auto listing = lane::surface::list_worktrees(repo_);
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->entries.size(), c.listed);
    EXPECT_EQ(listing->more, c.more);
  }
  // A folder that is not there is a refusal, not an empty listing.
  EXPECT_EQ(lane::surface::list_worktrees(temp_.path() / "nowhere"), kRefused);
}

}  // namespace code_lane_test
