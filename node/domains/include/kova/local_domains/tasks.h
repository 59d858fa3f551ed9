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
// Day-task operations are not run here: the engine and its effect ports are
// assembled by the node host, which dispatches them itself.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/contracts/ids.h"
#include "kova/sql/error.h"
#include "kova/store/sqlite_store.h"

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

  // The task as it stands now; none when there is no such task or (in the
  // versioned layout) it has been removed.
  [[nodiscard]] std::expected<std::optional<contracts::day::TaskProjection>, sql::StoreFailure>
  task(const contracts::TaskId& task_id) const;

 private:
  store::SqliteStore store_;
};

}  // namespace kova::local_domains
