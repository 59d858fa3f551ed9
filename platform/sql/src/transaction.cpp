#include "kova/sql/transaction.h"

#include <sqlite3.h>

#include <utility>

#include "kova/sql/commit_watch.h"
#include "kova/sql/connection.h"

namespace kova::sql {
namespace {

const char* begin_text(TransactionKind kind) {
  switch (kind) {
    case TransactionKind::Deferred:
      return "BEGIN DEFERRED";
    case TransactionKind::Immediate:
      return "BEGIN IMMEDIATE";
    case TransactionKind::Exclusive:
      return "BEGIN EXCLUSIVE";
  }
  return "BEGIN DEFERRED";
}

SqlError ended() {
  return SqlError{SqlErrorKind::InvalidArgument, 0, -1, "the transaction has already ended"};
}

}  // namespace

std::expected<Transaction, SqlError> Transaction::begin(Connection& connection,
                                                        TransactionKind kind) {
  if (auto begun = connection.execute_batch(begin_text(kind)); !begun) {
    return std::unexpected(std::move(begun).error());
  }
  connection.transaction_began(kind != TransactionKind::Deferred);
  commit_watch::began(connection.raw());
  return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

Transaction::~Transaction() {
  if (connection_ == nullptr) return;
  if (connection_->in_transaction()) {
    // Nothing more can be done about a failed ROLLBACK here; SQLite rolls
    // back an open transaction when the connection closes in any case.
    (void)connection_->execute_batch("ROLLBACK");
  }
  connection_->transaction_ended(false);
}

std::expected<void, SqlError> Transaction::commit() {
  Connection* connection = std::exchange(connection_, nullptr);
  if (connection == nullptr) return std::unexpected(ended());
  // Only a transaction that holds the write lock commits a write.
  const bool wrote = sqlite3_txn_state(connection->raw(), nullptr) == SQLITE_TXN_WRITE;
  auto committed = connection->execute_batch("COMMIT");
  if (wrote) {
    commit_watch::committed(
        connection->raw(),
        committed ? 0 : (committed.error().code != 0 ? committed.error().code : SQLITE_ERROR));
  }
  if (!committed && connection->in_transaction()) {
    // A COMMIT that failed with the transaction still open (SQLITE_BUSY, some
    // I/O errors) would let a later read see writes that were never stored.
    (void)connection->execute_batch("ROLLBACK");
  }
  connection->transaction_ended(committed.has_value() && !connection->in_transaction());
  return committed;
}

std::expected<void, SqlError> Transaction::rollback() {
  Connection* connection = std::exchange(connection_, nullptr);
  if (connection == nullptr) return std::unexpected(ended());
  connection->transaction_ended(false);
  if (!connection->in_transaction()) return {};
  return connection->execute_batch("ROLLBACK");
}

}  // namespace kova::sql
