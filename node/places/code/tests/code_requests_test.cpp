// The code screens' jobs as the coding worker serves them, over a real store
// file and a real git repository: a queued worktree, the list, the refusals
// of an over-long terminal write and a missing checkpoint, a decision that
// no queued task waits for, a decision an ended task still holds, a decision
// less than a millisecond either side of its expiry, checkpoint loads by
// revision, and a terminal's input at its limit, its output and its
// close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "coding_test_env.h"
#include "kova/os/process.h"
#include "kova/os/terminal/terminal_registry.h"
#include "kova/place_code/requests.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"

namespace kova::place_code {
namespace code_requests_test {

namespace coding = contracts::coding;
namespace lane = node_host::coding_lane;
using contracts::Uuid;
using node_host::DesktopFailure;
using node_host::DesktopFailureKind;

using node_host::testing::init_repository;
using node_host::testing::path_of;
using node_host::testing::sh;

// An operation that is still pending is not a `TerminalOperation`, so `get_if` gives null and the
// answer is false, the same as for an ended operation with another outcome.
bool succeeded(const contracts::OperationStatusProjection& status) {
  const auto* ended = std::get_if<contracts::TerminalOperation>(&status.v);
  return ended != nullptr && ended->receipt.outcome == contracts::ReceiptOutcome::Succeeded;
}

// The time the decisions of a test are taken at.
contracts::Timestamp decision_time;
// Reads the variable above instead of a captured value, so a test sets `decision_time` first and
// then passes this function as the clock.
contracts::Timestamp decision_clock() noexcept {
  return decision_time;
}

class CodeRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = temp_.path() / "repo";
    // Each test gets its own repository, so worktree and branch names can be reused between tests.
    ASSERT_TRUE(init_repository(repo_));
  }
  // Builds a fresh `CodeWork` for each job over the fixture's one store and one state. That is how
  // a task queued by one call is listed by the next, and a terminal opened by one is written to by
  // another.
  std::expected<CodeReply::Answer, DesktopFailure> run(
      CodeRequest::Request request,
      node_host::SystemRuntime::Clock clock = &node_host::SystemRuntime::system_now) {
    node_host::CodeWork work{.store = store_, .state = state_};
    return serve(CodeRequest{.v = std::move(request), .work_id = {}}, work, clock);
  }

  // Declared first because the members below are built from its path. Members are destroyed in
  // reverse, so the store is closed before the directory goes.
  testkit::TempDir temp_;
  node_host::testing::CodingTestEnv env_{temp_.path()};
  std::filesystem::path repo_;
  // A new store per test is what allows the exact queue sizes checked below.
  store::SqliteStore store_{*store::testing::open_new_store(temp_.file("kova.sqlite3"))};
  lane::NativeCodeState state_;
};

// No worker runs in this test, so the queued worktree stays a queue entry, while the later
// decision is applied by the engine inside the call.
TEST_F(CodeRequests, CodeJobsAnswerWithTheirData) {
  const Uuid id = Uuid::new_v4();
  auto queued = run(CodeRequest::Run{{coding::CreateWorktreeIntent{
      id, path_of(repo_), *coding::CodingName::try_new("from-job"), std::nullopt}}});
  ASSERT_TRUE(queued.has_value());
  EXPECT_TRUE(std::holds_alternative<CodeReply::QueueChange>(*queued));

  auto listed = run(CodeRequest::List{});
  ASSERT_TRUE(listed.has_value());
  // Just the worktree queued above.
  EXPECT_EQ(std::get<CodeReply::Listed>(*listed).queue.size(), 1U);

  // A write over 4,097 bytes never reaches the terminal state.
  auto too_long =
      run(CodeRequest::TerminalWrite{contracts::TerminalSessionId{Uuid::new_v4()},
                                     std::string(lane::kMaxTerminalJobInputBytes + 1, 'x')});
  EXPECT_EQ(too_long, std::unexpected(DesktopFailure{DesktopFailureKind::InvalidInput}));
  // The store can be read but holds no such key, so the failure is invalid input and not the
  // storage one.
  auto missing = run(CodeRequest::LoadCheckpoint{std::string(64, 'a'), std::nullopt});
  EXPECT_EQ(missing, std::unexpected(DesktopFailure{DesktopFailureKind::InvalidInput}));

  // A decision that no queued task waits for goes to the engine as it is.
  ASSERT_TRUE(sh(repo_, "git worktree add -q -b loose .kova/worktrees/loose"));
  // Goes straight to the engine, past the queue. The removal then waits for consent with no task
  // holding it, which sends the decision below down the path to `apply_decision`.
  auto awaiting = lane::dispatch_code(
      store_, {coding::RemoveWorktreeIntent{Uuid::new_v4(), path_of(repo_),
                                            *coding::CodingName::try_new("loose")}});
  ASSERT_TRUE(awaiting.has_value() && awaiting->confirmation().has_value());
  const auto& descriptor = awaiting->confirmation()->descriptor;
  // A decision names both the confirmation and its operation, copied here from the descriptor the
  // engine gave out.
  auto decided = run(CodeRequest::Decide{contracts::ConfirmationIntent{
      contracts::ConfirmIntent{descriptor.confirmation_id, descriptor.operation_id}}});
  ASSERT_TRUE(decided.has_value());
  EXPECT_TRUE(succeeded(std::get<CodeReply::Status>(*decided).status));
  // The status alone could claim success; the missing directory shows that the removal was really
  // carried out.
  EXPECT_FALSE(std::filesystem::exists(repo_ / ".kova" / "worktrees" / "loose"));
}

// The counterpart of the case above: here a task does hold the confirmation, so the queue must
// refuse the decision and not let it pass on to the engine.
TEST_F(CodeRequests, ADecisionAnEndedTaskStillHoldsIsRefusedAndNeverApplied) {
  ASSERT_TRUE(sh(repo_, "git worktree add -q -b kept .kova/worktrees/kept"));
  const Uuid id = Uuid::new_v4();
  ASSERT_TRUE(run(CodeRequest::Run{{coding::RemoveWorktreeIntent{
                      id, path_of(repo_), *coding::CodingName::try_new("kept")}}})
                  .has_value());
  // One worker step takes the removal as far as it can go without consent, which leaves the task
  // in Review.
  ASSERT_EQ(lane::queue::work_one(store_, state_), true);
  auto queue = store_.coding_queue();
  ASSERT_TRUE(queue.has_value() && queue->size() == 1U);
  // A copy, since `queue` is read again at the end and compared with it.
  coding::Task ended = queue->front();
  ASSERT_EQ(ended.phase, coding::QueuePhase::Review);
  const auto descriptor = ended.status->confirmation()->descriptor;
  // The task ended with its operation still awaiting the user's consent.
  ended.phase = coding::QueuePhase::Finished;
  // A save names the revision it replaces along with the new task, so the number is raised by one
  // first: a task stored at 2 is saved as 3 over 2.
  ended.revision += 1;
  ASSERT_TRUE(store_.save_coding_task(ended.revision - 1, ended));

  auto decided = run(CodeRequest::Decide{contracts::ConfirmationIntent{
      contracts::ConfirmIntent{descriptor.confirmation_id, descriptor.operation_id}}});
  EXPECT_EQ(decided, std::unexpected(DesktopFailure{DesktopFailureKind::InvalidInput}));
  // Neither the queue nor the engine acted on it: the worktree is still there.
  EXPECT_TRUE(std::filesystem::exists(repo_ / ".kova" / "worktrees" / "kept"));
  queue = store_.coding_queue();
  ASSERT_TRUE(queue.has_value() && queue->size() == 1U);
  // Comparing the whole task, revision included, shows that the refused decision wrote nothing
  // back.
  EXPECT_EQ(queue->front(), ended);
}

// Uses the expiry of a real confirmation and moves only its nanoseconds, so the two rows differ in
// nothing but which side of the expiry the clock reads.
TEST_F(CodeRequests, ADecisionIsOnTimeOnlyBeforeTheExpiryToTheNanosecond) {
  struct Case {
    // 300'000 ns is 0.3 ms and 700'000 ns is 0.7 ms. Cut to milliseconds both are 0, so only an
    // uncut comparison can tell the first row, decided before its expiry, from the second, decided
    // after it.
    std::uint32_t expires_nanos;
    std::uint32_t decided_nanos;
    coding::QueuePhase phase;
  };
  // Both within one millisecond of the same second.
  const Case cases[] = {
      {700'000, 300'000, coding::QueuePhase::Queued},
      {300'000, 700'000, coding::QueuePhase::Interrupted},
  };
  // Each row's removal waits for the user's consent.
  std::vector<Uuid> ids;
  for (const Case& c : cases) {
    // The decision times differ between the rows, so the names do too: "w300000" and "w700000".
    // Git would refuse to create the same branch twice.
    const std::string name = "w" + std::to_string(c.decided_nanos);
    ASSERT_TRUE(sh(repo_, "git worktree add -q -b " + name + " .kova/worktrees/" + name));
    ids.push_back(Uuid::new_v4());
    ASSERT_TRUE(run(CodeRequest::Run{{coding::RemoveWorktreeIntent{
                        ids.back(), path_of(repo_), *coding::CodingName::try_new(name)}}})
                    .has_value());
  }
  // One worker step for each queued removal, so that all of them have reached Review before the
  // queue is read.
  for (std::size_t n = 0; n < ids.size(); ++n)
    ASSERT_EQ(lane::queue::work_one(store_, state_), true);
  // Read once for both rows. That is enough, because a row changes only its own task and the
  // other's revision stays as read.
  auto queue = store_.coding_queue();
  ASSERT_TRUE(queue.has_value());
  for (std::size_t n = 0; n < ids.size(); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.decided_nanos);
    // Finds the task by its intent id, so the test does not depend on the order in which the queue
    // lists its tasks.
    const auto held = std::ranges::find_if(*queue, [&](const coding::Task& t) {
      return std::get<coding::RemoveWorktreeIntent>(t.intent.v).intent_id == ids[n];
    });
    ASSERT_NE(held, queue->end());
    coding::Task review = *held;
    ASSERT_EQ(review.phase, coding::QueuePhase::Review);
    auto& pending = std::get<contracts::PendingOperation>(review.status->v);
    // A reference into `review`, so the expiry set below is part of what gets saved.
    auto& descriptor = pending.confirmation->descriptor;
    const std::int64_t second = descriptor.expires_at.seconds();
    descriptor.expires_at = *contracts::Timestamp::from_parts(second, c.expires_nanos);
    review.revision += 1;
    ASSERT_TRUE(store_.save_coding_task(review.revision - 1, review));

    // Must be set before the job runs, as the clock is read while the decision is served. It
    // shares the expiry's second.
    decision_time = *contracts::Timestamp::from_parts(second, c.decided_nanos);
    auto decided = run(CodeRequest::Decide{contracts::ConfirmationIntent{contracts::ConfirmIntent{
                           descriptor.confirmation_id, descriptor.operation_id}}},
                       &decision_clock);
    // A late decision is still an answer and not a failure: the task comes back changed to
    // Interrupted.
    ASSERT_TRUE(decided.has_value());
    const coding::Task& task = std::get<CodeReply::QueueChange>(*decided).task;
    EXPECT_EQ(task.phase, c.phase);
    // Only a decision taken in time is kept on the task.
    EXPECT_EQ(task.decision.has_value(), c.phase == coding::QueuePhase::Queued);
  }
}

// Covers the checks `answer` makes itself, the revision and the input size, each on both sides of
// its limit.
TEST_F(CodeRequests, CheckpointLoadsAndTerminalWritesAtTheirEdges) {
  const std::string key(64, 'b');
  const coding::Checkpoint checkpoint{.version = coding::kCheckpointVersion,
                                      .revision = 1,
                                      .goal = "Почини вход",
                                      .repo = path_of(repo_),
                                      .name = *coding::CodingName::try_new("fix-login"),
                                      .phase = coding::CheckpointPhase::Ready,
                                      .steps = 0,
                                      .pending = std::nullopt,
                                      .messages = {}};
  // Revision 0 stands for "nothing stored yet", and the record goes in as revision 1.
  ASSERT_TRUE(store_.save_coding(key, 0, checkpoint));
  auto stored = store_.load_coding(key);
  ASSERT_TRUE(stored.has_value() && stored->has_value());
  // Taken from the stored record and not assumed, so the rows below stay right whatever number the
  // store keeps.
  const std::uint32_t revision = (**stored).revision;
  struct Load {
    std::optional<std::uint32_t> expected;
    bool loaded;
  };
  for (const Load& l :
       {Load{std::nullopt, true}, Load{revision, true}, Load{revision + 1, false}}) {
    // Only a label for failures; no expected revision shows as 0.
    SCOPED_TRACE(l.expected.value_or(0));
    auto answer = run(CodeRequest::LoadCheckpoint{key, l.expected});
    if (l.loaded) {
      ASSERT_TRUE(answer.has_value());
      // The outer `checkpoint` is the stored record with its revision, the inner one the
      // checkpoint that was saved.
      EXPECT_EQ(std::get<CodeReply::Loaded>(*answer).checkpoint.checkpoint, checkpoint);
    } else {
      EXPECT_EQ(answer, std::unexpected(DesktopFailure{DesktopFailureKind::InvalidInput}));
    }
  }

  // The setting belongs to the process and not to this fixture, and must be made before the
  // terminal is opened.
  os::set_tool_program(os::terminal::kZshProgram, "/bin/sh");
  const Uuid intent = Uuid::new_v4();
  auto opened = run(CodeRequest::Run{{coding::OpenTerminalIntent{intent, path_of(repo_)}}});
  ASSERT_TRUE(opened.has_value());
  EXPECT_TRUE(succeeded(std::get<CodeReply::Status>(*opened).status));
  // The session id is derived from the opening intent's id and this label, so it can be computed
  // here without reading it out of the answer.
  const contracts::TerminalSessionId session{
      node_host::host_effects::derived_id(intent, "terminal-session")};
  // 4,097 bytes are passed on; one more is refused before the terminal.
  const std::string line = std::string(lane::kMaxTerminalJobInputBytes - 1, ' ') + "\n";
  EXPECT_TRUE(
      std::holds_alternative<CodeReply::Done>(*run(CodeRequest::TerminalWrite{session, line})));
  EXPECT_EQ(run(CodeRequest::TerminalWrite{session, line + " "}),
            std::unexpected(DesktopFailure{DesktopFailureKind::InvalidInput}));
  // Cursor 0 asks from the start of the output. Only the session is checked, as what the shell has
  // printed by now depends on timing.
  auto output = run(CodeRequest::TerminalRead{session, 0});
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(std::get<CodeReply::TerminalOutput>(*output).session_id, session);
  auto closed = run(CodeRequest::Run{{coding::CloseTerminalIntent{Uuid::new_v4(), session}}});
  ASSERT_TRUE(closed.has_value());
  EXPECT_TRUE(succeeded(std::get<CodeReply::Status>(*closed).status));
  // A closed terminal is no longer this node's to read.
  EXPECT_EQ(run(CodeRequest::TerminalRead{session, 0}),
            std::unexpected(DesktopFailure{DesktopFailureKind::InvalidInput}));
  os::set_tool_program(os::terminal::kZshProgram, "");
}

}  // namespace code_requests_test
}  // namespace kova::place_code
