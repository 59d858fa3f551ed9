// The read of every current day task through a store handle, for the
// screens and the due watch.
//
//   auto tasks = task_storage::current_task_projections(store);
//   if (!tasks) return;  // a sql::StoreError
#pragma once

#include <expected>
#include <vector>

#include "kova/sql/vocabulary.h"

namespace kova::contracts::day {
struct TaskProjection;
}

namespace kova::store {
class SqliteStore;
}

namespace kova::task_storage {

// The current projection of every day task, removed ones included, in
// creation order, read under the store's lock; empty on a store older than
// the task version tables, `Corrupt` on one whose schema version claims them
// but lacks them. Failures are in the store's public vocabulary.
[[nodiscard]] std::expected<std::vector<contracts::day::TaskProjection>, sql::StoreError>
current_task_projections(const store::SqliteStore& store);

}  // namespace kova::task_storage
