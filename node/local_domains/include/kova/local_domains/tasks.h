// The local domains' facade over day tasks: what the node's screens list, and
// one task as it stands now.
//
//   Tasks tasks{store};
//   auto shown = tasks.read();   // the tasks to show, or a StoreFailure
//
// Both reads first look at the store's task layout, under one hold of the
// store's connection lock together with the reads themselves:
//   - the versioned task tables exist: the versioned readers;
//   - they do not and the schema version is at most 3: the older layout,
//     which has no current tasks (the list is empty; a single task is read
//     from the older table);
//   - they do not while the schema version is above 3: a broken store,
//     `StoreFailure::Invalid`.
// Any other failure of the store is passed on as its `StoreFailure`.
//
// The node host runs the user's day-task operations itself; `submit` and
// `receive` serve the tasks that paired devices send (see runtime.h).
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/contracts/ids.h"
#include "kova/local_domains/runtime.h"
#include "kova/sql/error.h"
#include "kova/store/sqlite_store.h"
#include "kova/store/sync.h"
#include "kova/task_storage/reads.h"

namespace kova::local_domains {

class Tasks {
 public:
  // Works on a clone of `store` (the same connection).
  explicit Tasks(store::SqliteStore store) noexcept : store_(std::move(store)) {}

  // The current tasks that are shown, in creation order: a task with a
  // removal time is left out, and so is one whose sync history for the
  // "task" record ends in exactly one head that is a deletion. Every other
  // task keeps its place.
  [[nodiscard]] std::expected<std::vector<contracts::day::TaskProjection>, sql::StoreFailure> read()
      const;
  // The same list, read at most `slice` rows at a time (as many as keep a
  // slice near a quarter of a millisecond), each slice under its own hold
  // of the connection lock with a short pause between two, so that a
  // large store's whole list keeps no other user of the store waiting. A
  // write between two slices may or may not be seen; the list is otherwise
  // read()'s.
  [[nodiscard]] std::expected<std::vector<contracts::day::TaskProjection>, sql::StoreFailure>
  read_in_slices(std::uint32_t slice) const;

  // The task as it stands now; none when there is no such task or (in the
  // versioned layout) it has been removed, unless `removed` includes it.
  [[nodiscard]] std::expected<std::optional<contracts::day::TaskProjection>, sql::StoreFailure>
  task(const contracts::TaskId& task_id,
       task_storage::RemovedTask removed = task_storage::RemovedTask::Left) const;

  // Runs a day-task intent through the local engine under the domain name
  // "tasks", planned for `task` on `day` (a creation's intent names no task,
  // so the caller always does).
  [[nodiscard]] engine::EngineResult<engine::OperationOutcome> submit(
      contracts::day::Intent intent, const contracts::TaskId& task, const contracts::CivilDate& day,
      const types::OperationOrigin& origin);

  // Applies a "task" change from a paired device (task_sync.cpp): the
  // received value, or on a conflict with this device's history the local
  // task's own, is admitted by the store with the change and applied by one
  // operation with the origin "sync". A change received before reports that
  // operation's outcome and runs nothing. A task this device removed stays
  // removed against a change that does not come after the removal: one
  // operation edits it with what it holds, which keeps it removed, so that
  // the change is in the log. A deletion of a task this device never held
  // leaves nothing to do and is applied without an operation; a change that
  // comes after this device's removal cannot bring the task back (an edit
  // keeps a removal) and fails as a creation over it.
  [[nodiscard]] ReceiveResult receive(store::sync::Change change);

 private:
  store::SqliteStore store_;
};

}  // namespace kova::local_domains
