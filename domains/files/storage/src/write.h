// The discovery index's write transaction: at most four attempts 25 ms
// apart while the database is busy or locked, each rolled back before the
// next.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <expected>
#include <thread>
#include <utility>

#include "kova/sql/connection.h"
#include "kova/sql/error.h"
#include "kova/sql/transaction.h"

namespace kova::files_storage::detail {

inline constexpr int kWriteAttempts = 4;
inline constexpr std::chrono::milliseconds kWritePause{25};

// What the steps of one attempt give: a SQLite failure (retried when busy
// or locked), or the operation's own answer, which may be a refusal that
// rolls the attempt back without retrying.
template <class T>
using Attempt = std::expected<std::expected<T, sql::StoreFailure>, sql::SqlError>;

// The attempt's answer when the steps refuse: rolled back, not retried.
template <class T>
[[nodiscard]] Attempt<T> refuse(sql::StoreFailure failure) {
  return std::expected<T, sql::StoreFailure>(std::unexpected(failure));
}

[[nodiscard]] inline bool busy_or_locked(const sql::SqlError& error) noexcept {
  return error.kind == sql::SqlErrorKind::Sqlite &&
         (error.primary_code() == SQLITE_BUSY || error.primary_code() == SQLITE_LOCKED);
}

// Runs `steps(db)` (giving an Attempt<T>) in a transaction and commits.
// The transaction takes the write lock at its begin ("BEGIN IMMEDIATE"),
// where SQLite's busy timeout still waits for another writer; a deferred
// transaction that has read cannot wait when it comes to write. A busy or locked begin, step or
// commit ends the attempt; after the fourth the write is Unavailable. Any
// other failure, and any refusal of the steps, is returned at once. The
// guard rolls back every attempt that does not commit. std::this_thread's
// sleep goes on after a signal for the time left.
template <class T, class Steps>
[[nodiscard]] std::expected<T, sql::StoreFailure> write_with_retry(sql::Connection& db,
                                                                   Steps&& steps) {
  for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kWritePause);
    auto transaction = sql::Transaction::begin(db, sql::TransactionKind::Immediate);
    if (!transaction) {
      if (busy_or_locked(transaction.error())) continue;
      return std::unexpected(sql::map_sqlite_error(std::move(transaction).error()));
    }
    Attempt<T> result = steps(db);
    if (!result) {
      (void)transaction->rollback();
      if (busy_or_locked(result.error())) continue;
      return std::unexpected(sql::map_sqlite_error(std::move(result).error()));
    }
    if (!*result) {
      (void)transaction->rollback();
      return std::unexpected(result->error());
    }
    if (auto committed = transaction->commit(); !committed) {
      if (busy_or_locked(committed.error())) continue;
      return std::unexpected(sql::map_sqlite_error(std::move(committed).error()));
    }
    return std::move(**result);
  }
  return std::unexpected(sql::StoreFailure::Unavailable);
}

}  // namespace kova::files_storage::detail
