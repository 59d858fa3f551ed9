// The code screens' jobs as the coding worker serves them.
#include <filesystem>
#include <utility>
#include <variant>

#include "kova/base/overloaded.h"
#include "kova/node_host/workspace.h"
#include "kova/os/agent/providers.h"
#include "kova/os/git/candidate.h"
#include "kova/place_code/requests.h"
#include "kova/store/sqlite_store.h"

namespace kova::place_code {
namespace {

namespace coding = contracts::coding;
namespace lane = node_host::coding_lane;
using node_host::DesktopFailure;
using node_host::DesktopFailureKind;
// Lets `answer_of` below deduce T from the lane's result and `queue_change` name its task result,
// while the error type stays the lane's own.
template <class T>
using CodeResult = lane::CodeResult<T>;
using Reply = CodeReply::Answer;
using AnswerResult = std::expected<Reply, DesktopFailure>;

// Answers a refused request: a missing checkpoint, a revision that differs, or terminal text over
// its limit.
constexpr DesktopFailure kLaneInvalid{DesktopFailureKind::InvalidInput};
constexpr DesktopFailure kLaneStorage{DesktopFailureKind::StorageUnavailable};

// A job error of the coding lane as the code screens take it: the failure
// of the same code (a refusal is "desktop.invalid_input").
std::unexpected<DesktopFailure> lane_failure(node_host::JobError error) {
  // Both error types are plain values by this point, so the screens get one failure type whichever
  // lane call failed.
  return std::unexpected(node_host::workspace::desktop_failure(error));
}

// Moves the lane's value into the answer unwrapped, so T must itself be one of the
// `CodeReply::Answer` alternatives. A result that needs a wrapper goes through `queue_change` or
// `status_answer` instead.
template <class T>
AnswerResult answer_of(CodeResult<T> result) {
  if (!result) return lane_failure(result.error());
  return Reply{std::move(*result)};
}

// Shared by the jobs that prioritize, cancel and enqueue: the answer carries the task exactly as
// the queue returned it.
AnswerResult queue_change(CodeResult<coding::Task> task) {
  if (!task) return lane_failure(task.error());
  return Reply{CodeReply::QueueChange{std::move(*task)}};
}

// The two overloads differ in how they treat an error: this one translates it through
// `lane_failure`, the one below already holds a `DesktopFailure` and passes it on.
AnswerResult status_answer(CodeResult<contracts::OperationStatusProjection> status) {
  if (!status) return lane_failure(status.error());
  return Reply{CodeReply::Status{std::move(*status)}};
}

// A decision the engine applied: its failure is the engine's own.
AnswerResult status_answer(lane::CodeDispatchResult status) {
  if (!status) return std::unexpected(status.error());
  return Reply{CodeReply::Status{std::move(*status)}};
}

// Picks one lambda by the request's alternative. `std::visit` needs the same return type from
// every lambda, so each yields an `AnswerResult`; those without a written type get it from the
// helper they return.
AnswerResult answer(store::SqliteStore& store, const lane::NativeCodeState& state,
                    const CodeRequest& job, node_host::SystemRuntime::Clock clock) {
  using Job = CodeRequest;
  using Result = CodeReply;
  return std::visit(
      base::Overloaded{
          [&](const Job::List&) -> AnswerResult {
            auto checkpoints = store.list_coding();
            auto tasks = store.coding_queue();
            // The two lists are answered together or not at all: one failed read drops the other's
            // result too.
            if (!checkpoints || !tasks) return std::unexpected(kLaneInvalid);
            return Reply{Result::Listed{std::move(*checkpoints), std::move(*tasks)}};
          },
          [&](const Job::LoadCheckpoint& j) -> AnswerResult {
            auto loaded = store.load_coding(j.key);
            if (!loaded) return std::unexpected(kLaneStorage);
            // The order matters: an absent record ends the test before its revision is read.
            // Without an expected revision whatever is stored will do; with 2 expected and 1
            // stored the load is refused.
            if (!*loaded || (j.expected_revision && *j.expected_revision != (*loaded)->revision)) {
              return std::unexpected(kLaneInvalid);
            }
            // The first star opens the `expected`, the second the optional record inside it; both
            // were checked above.
            return Reply{Result::Loaded{j.key, std::move(**loaded)}};
          },
          [&](const Job::Prioritize& j) {
            return queue_change(lane::queue::operations::prioritize(store, j.task_id, j.priority));
          },
          [&](const Job::Cancel& j) {
            return queue_change(lane::queue::operations::cancel(store, j.task_id));
          },
          [&](const Job::ListWorktrees& j) {
            return answer_of(lane::surface::list_worktrees(std::filesystem::path(j.repository)));
          },
          [&](const Job::ReadChanges& j) -> AnswerResult {
            auto changes =
                os::git::read_candidate_diff(std::filesystem::path(j.repository), j.name);
            if (!changes) return std::unexpected(kLaneInvalid);
            return Reply{Result::Changes{j.repository, j.name, std::move(changes->candidate),
                                         std::move(changes->diff.text), changes->diff.truncated}};
          },
          [&](const Job::Run& j) -> AnswerResult {
            // Opening and closing a terminal act at once on the live terminal state and answer
            // with a status. Other intents are only queued here, and their answer is the task, not
            // its outcome.
            if (std::holds_alternative<coding::OpenTerminalIntent>(j.intent.v) ||
                std::holds_alternative<coding::CloseTerminalIntent>(j.intent.v)) {
              return status_answer(state.dispatch(store, j.intent));
            }
            return queue_change(lane::queue::operations::enqueue(store, j.intent));
          },
          [&](const Job::Decide& j) -> AnswerResult {
            // The expiry keeps its nanoseconds: a decision is on time only
            // when the clock, uncut, reads earlier.
            auto taken = lane::queue::operations::decide(store, j.decision, clock());
            if (!taken) return lane_failure(taken.error());
            // The queue is asked first. A returned task means the queue took the decision; an
            // empty result means no task holds it, and only then does the engine apply it
            // directly.
            if (*taken) return Reply{Result::QueueChange{std::move(**taken)}};
            return status_answer(lane::apply_decision(store, j.decision));
          },
          [&](const Job::TerminalWrite& j) -> AnswerResult {
            // The limit counts bytes, not characters, and text of exactly the limit passes.
            if (j.text.size() > lane::kMaxTerminalJobInputBytes) {
              return std::unexpected(kLaneInvalid);
            }
            if (auto written = state.write(j.session_id, j.text); !written) {
              return lane_failure(written.error());
            }
            return Reply{Result::Done{}};
          },
          [&](const Job::TerminalRead& j) -> AnswerResult {
            auto output = state.read(j.session_id, j.cursor);
            if (!output) return lane_failure(output.error());
            // `next_cursor` is handed back so that the screen can continue from there with its
            // next read.
            return Reply{Result::TerminalOutput{j.session_id, std::move(output->bytes),
                                                output->exit_code, output->next_cursor,
                                                output->truncated, output->exited}};
          },
          [&](const Job::ProviderStatus& j) -> AnswerResult {
            const os::agent::ProviderStatus status = os::agent::provider_status(j.provider);
            // One flag for the screen: a provider that is available but not logged in answers
            // false.
            return Reply{Result::Provider{j.provider, status.available && status.logged_in}};
          },
          [&](const Job::ProviderLogin& j) -> AnswerResult {
            (void)os::agent::provider_login(j.provider);
            return Reply{Result::Done{}};
          },
      },
      job.v);
}

}  // namespace

// Unpacks the worker's store and terminal state for `answer`. Both must outlive the call. The
// clock is read only for a decision, at the moment the queue is asked.
std::expected<CodeReply::Answer, DesktopFailure> serve(const CodeRequest& request,
                                                       node_host::CodeWork& work,
                                                       node_host::SystemRuntime::Clock clock) {
  return answer(work.store, work.state, request, clock);
}

}  // namespace kova::place_code
