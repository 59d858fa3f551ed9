// The coding queue under the store's coding ports: the scan that turns
// `coding_queue` rows into tasks and tells which workspaces are held, the
// claim of the next task to run (at most three running, never two in one
// workspace), and the row readers of `coding_checkpoints`.
//
//   sql::Transaction tx = ...;                       // "BEGIN IMMEDIATE", the store's lock held
//   auto claimed = TRY(code_storage::claim_next_coding_task(db, std::move(tx)));
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/code_queue.h"
#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
class Transaction;
}  // namespace kova::sql

namespace kova::code_storage {

enum class CodingPortFailure : std::uint8_t {
  Unavailable = 0,  // the store failed to do the work
  Conflict = 1,     // a row changed under the caller, the queue is full, or the key is taken
  Invalid = 2,      // the request or a stored value is not acceptable
};

// Running tasks and held rows together at which no further task is claimed.
inline constexpr std::uint64_t kMaxRunningCodingTasks = 3;

struct QueuedTask {
  contracts::coding::Task task;
  std::uint32_t age = 0;
  friend bool operator==(const QueuedTask&, const QueuedTask&) = default;
};

struct CodingQueueSnapshot {
  // The usable rows in row order.
  std::vector<QueuedTask> pairs;
  // Workspaces of rows that are not usable tasks but may be running.
  std::vector<std::string> held_workspaces;
  // Those rows' count; stops at its largest value.
  std::uint64_t held_count = 0;
};

// The row id of a task: its intent's identifier as canonical text.
[[nodiscard]] std::string coding_task_id(const contracts::coding::Task& task);

// Reads every queue row. A row is usable when its body reads as a valid
// task of the row's id and revision; any other row counts as held (with its
// workspace) unless its body says it is not running.
[[nodiscard]] std::expected<CodingQueueSnapshot, CodingPortFailure> read_coding_queue(
    sql::Connection& db);

// Inside `transaction` ("BEGIN IMMEDIATE" on `db`): chooses the waiting task
// with the highest age + 4 x priority (the earlier row on ties) whose
// workspace is free, while fewer than three tasks run or are held; ages
// every other waiting task by one, stores the chosen one as running with its
// next revision and age 0, and commits. None when nothing can be claimed;
// every outcome but a committed claim rolls the transaction back.
[[nodiscard]] std::expected<std::optional<contracts::coding::Task>, CodingPortFailure>
claim_next_coding_task(sql::Connection& db, sql::Transaction transaction);

struct CheckpointRow {
  std::string key;
  std::string body;
};
// The newest 256 checkpoint rows, newest first.
[[nodiscard]] std::expected<std::vector<CheckpointRow>, sql::SqlError> checkpoint_rows(
    sql::Connection& db);

struct StoredCheckpoint {
  std::uint32_t revision = 0;
  std::string body;
};
// The row with `key`; none without one.
[[nodiscard]] std::expected<std::optional<StoredCheckpoint>, sql::SqlError> checkpoint_row(
    sql::Connection& db, std::string_view key);

}  // namespace kova::code_storage
