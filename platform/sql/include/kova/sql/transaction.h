// A transaction guard.
//
//   Transaction tx = TRY(mapped(Transaction::begin(db, TransactionKind::Immediate)));
//   TRY(mapped(insert.execute()));      // on return the guard rolls back
//   TRY(mapped(tx.commit()));           // success only when COMMIT succeeded
//
// Whenever the guard ends without a successful COMMIT and the connection still
// has a transaction open, it issues ROLLBACK. That includes a COMMIT that
// failed while leaving the transaction open (SQLITE_BUSY when a reader holds
// the file): the write is then rolled back at once and the failure returned,
// so a caller that re-reads after a failed commit sees the stored state, never
// its own uncommitted write.
#pragma once

#include <cstdint>
#include <expected>

#include "kova/sql/error.h"

namespace kova::sql {

class Connection;

enum class TransactionKind : std::uint8_t {
  Deferred,   // "BEGIN DEFERRED": locks are taken by the first read or write
  Immediate,  // "BEGIN IMMEDIATE": the write lock at once
  Exclusive,  // "BEGIN EXCLUSIVE"
};

class Transaction {
 public:
  // Begins a transaction on `connection`, which must outlive the guard and
  // stay where it is (the guard keeps its address).
  // REQUIRES: no transaction is open on `connection` (else the BEGIN fails).
  [[nodiscard]] static std::expected<Transaction, SqlError> begin(Connection& connection,
                                                                  TransactionKind kind);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // Rolls back when the guard has not ended and a transaction is open.
  ~Transaction();

  // COMMIT. On failure the transaction is rolled back if it is still open and
  // the COMMIT's failure is returned. The guard has ended either way.
  [[nodiscard]] std::expected<void, SqlError> commit();

  // ROLLBACK, when a transaction is still open. The guard has ended either way.
  // Calling commit or rollback on an ended guard fails (`InvalidArgument`).
  [[nodiscard]] std::expected<void, SqlError> rollback();

  // True until commit or rollback was called.
  [[nodiscard]] bool active() const noexcept { return connection_ != nullptr; }

 private:
  explicit Transaction(Connection& connection) noexcept : connection_(&connection) {}

  Connection* connection_;
};

}  // namespace kova::sql
