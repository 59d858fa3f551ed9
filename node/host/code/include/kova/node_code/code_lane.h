// The node's coding lane behind "kova-scene-code": the code operations it
// runs through the engine, the terminals and runs it owns and the coding
// queue that three workers work in the background. The code place's jobs
// call it on the coding worker (place.h's CodeWork).
//
//   coding_lane::NativeCodeState state;                        // one per code worker
//   auto status = state.dispatch(store, intent);        // terminals: at once
//   auto task = coding_lane::queue::operations::enqueue(store, intent);  // the rest: queued
//   while (!stopping) coding_lane::queue::work_one(store, state);
//
// The lane's failures are job errors (create_task.h): a refusal of the lane
// itself (an unowned session, a task in the wrong phase, a lost
// compare-and-set, a store that failed it) is JobError::Refused. A code
// operation run through the engine (dispatch_code, apply_decision) fails
// with the node host's DesktopFailure, which NativeCodeState::dispatch
// passes on as the job error of the same code.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/code.h"
#include "kova/contracts/code_queue.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/operation.h"
#include "kova/node_host/create_task.h"
#include "kova/node_host/host_effects.h"
#include "kova/os/terminal/terminal_registry.h"
#include "kova/store/sqlite_store.h"

namespace kova::node_host::coding_lane {

inline constexpr std::size_t kMaxTerminalInputBytes = 65'536;
// A terminal write job longer than this is refused before reaching the state.
inline constexpr std::size_t kMaxTerminalJobInputBytes = 4'097;
inline constexpr int kCancelAttempts = 8;
inline constexpr int kSettleAttempts = 8;

template <class T>
using CodeResult = std::expected<T, JobError>;
// A code operation's status, or the failure of its run through the engine.
using CodeDispatchResult = std::expected<contracts::OperationStatusProjection, DesktopFailure>;

// Runs one code intent as an operation: the folder of every intent but a
// close must be a directory ("desktop.invalid_input" before anything is
// planned); the terminal session and agent run ids derive from the intent
// id ("terminal-session", "agent-run"). An intent the journal holds is
// planned at its stored time, so a repeated dispatch reaches the same row.
// The status read back, or "desktop.storage_unavailable" without one.
[[nodiscard]] CodeDispatchResult dispatch_code(store::SqliteStore& store,
                                               const contracts::coding::Intent& intent);

// The terminals this node opened and the runs it is starting. Cheap to
// copy; when the last copy goes, every owned terminal is closed and every
// owned run stopped.
class NativeCodeState {
 public:
  NativeCodeState();

  // Output of an owned session from `cursor`.
  [[nodiscard]] CodeResult<os::terminal::TerminalOutput> read(
      const contracts::TerminalSessionId& session, std::uint64_t cursor) const;
  // Input (at most 65,536 bytes) to an owned, running session.
  [[nodiscard]] CodeResult<void> write(const contracts::TerminalSessionId& session,
                                       std::string_view input) const;
  // Runs the intent through dispatch_code, keeping ownership: an opened
  // terminal joins, a closed one leaves; a close of an unowned session is
  // refused before anything is journaled. A failure of dispatch_code comes
  // back as the job error of its code (workspace.h's job_error).
  [[nodiscard]] CodeResult<contracts::OperationStatusProjection> dispatch(
      store::SqliteStore& store, const contracts::coding::Intent& intent) const;

  [[nodiscard]] bool owns_session(const contracts::TerminalSessionId& session) const;

 private:
  // The owned sessions and runs, each set behind its own lock.
  struct NativeCodeOwnership;
  std::shared_ptr<NativeCodeOwnership> owned_;
};

namespace queue {

// The coding queue's operations on the code screen's behalf.
namespace operations {

// Queues a worktree or agent intent (terminal intents never are) under its
// intent id, in "planning" with the canonical path of its repository as
// workspace; the same intent again gives the stored task, another intent
// under that id is refused, as is a 1025th task.
[[nodiscard]] CodeResult<contracts::coding::Task> enqueue(store::SqliteStore& store,
                                                          const contracts::coding::Intent& intent);
// A task still waiting ("planning", "review", "queued") gets the priority.
[[nodiscard]] CodeResult<contracts::coding::Task> prioritize(
    store::SqliteStore& store, const contracts::Uuid& task_id,
    contracts::coding::QueuePriority priority);
// Marks the task cancelled (a running one keeps its phase for its worker to
// settle) and stops its run or verification and its pending confirmation;
// an ended task comes back unchanged.
[[nodiscard]] CodeResult<contracts::coding::Task> cancel(store::SqliteStore& store,
                                                         const contracts::Uuid& task_id);
// The user's decision on the confirmation a "review" task waits for: in
// time it is kept and the task "queued", at or after the expiry the task is
// "interrupted". None when no task's operation awaits that confirmation; a
// task that holds it but is past its review (or whose cancel was asked for,
// or whose operation is another) refuses it.
[[nodiscard]] CodeResult<std::optional<contracts::coding::Task>> decide(
    store::SqliteStore& store, const contracts::ConfirmationIntent& decision,
    contracts::Timestamp now);

}  // namespace operations

// Settles the tasks a stopped daemon left "running" and withdraws the
// confirmations of tasks whose cancel was requested.
[[nodiscard]] CodeResult<void> recover(store::SqliteStore& store);
// Claims the most deserving task, runs its job (or applies its decision)
// through the engine on the handle its work item bound, and settles its
// phase from the status; true when a task was worked.
[[nodiscard]] CodeResult<bool> work_one(store::SqliteStore& store, const NativeCodeState& state);

}  // namespace queue

// One worktree of a repository as its list shows it.
struct Worktree {
  std::string name;
  std::string path;
  friend bool operator==(const Worktree&, const Worktree&) = default;
};
// At most 16 worktrees (`more` past 15), the atlas file's digest.
struct Worktrees {
  std::string repository;
  std::vector<Worktree> entries;
  std::optional<std::string> summary;
  bool more = false;
  friend bool operator==(const Worktrees&, const Worktrees&) = default;
};

namespace surface {

// At most 16 worktrees of the repository, `more` past 15, and its atlas
// file's digest.
[[nodiscard]] CodeResult<Worktrees> list_worktrees(const std::filesystem::path& repository);

}  // namespace surface

// The user's decision on an operation that no queued task waits for, run
// through the engine as it is: where the operation stands after it.
[[nodiscard]] CodeDispatchResult apply_decision(store::SqliteStore& store,
                                                const contracts::ConfirmationIntent& decision);

}  // namespace kova::node_host::coding_lane
