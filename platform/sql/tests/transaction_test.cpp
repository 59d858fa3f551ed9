/*
 * Checks that a Transaction guard leaves nothing behind unless its commit succeeds. The fixture's
 * writer connection runs on a VFS whose writes and syncs can be made to fail, while stored rows
 * are counted through a separate connection that sees only committed data. The table-driven tests
 * reuse one writer and one table for all their cases, so each case must end with no open
 * transaction, no row and no fault still switched on.
 */
#include "kova/sql/transaction.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <memory>

#include "kova/base/try.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "sql_test_support.h"

namespace kova::sql {
namespace {

using testing::exec;
using testing::must;
using testing::must_fail;
using testing::query_int;
using testing::TempDir;

Connection open_faulty(const std::string& path) {
  OpenOptions options;
  options.vfs = testing::kFaultyVfs;
  testing::faulty_vfs();
  Connection db = must(Connection::open(path, options));
  // With no wait for locks, a commit blocked by a reader returns SQLITE_BUSY at once instead of
  // stalling the test.
  must(db.set_busy_timeout(std::chrono::milliseconds(0)));
  return db;
}

class TransactionTest : public ::testing::Test {
 public:
  void SetUp() override { exec(writer_, "CREATE TABLE t (x INTEGER NOT NULL)"); }

  // Counts through a new connection with default options, because writer_ would also see its own
  // uncommitted rows.
  std::int64_t stored_rows() {
    Connection fresh = must(Connection::open(path_));
    return query_int(fresh, "SELECT count(*) FROM t");
  }

  // Declaration order matters: path_ is built from dir_ and writer_ from path_, and destruction in
  // reverse closes the connection before the folder object goes.
  TempDir dir_;
  std::string path_ = dir_.file("t.sqlite3");
  Connection writer_ = open_faulty(path_);
};

// A COMMIT that fails is reported as a failure, and nothing it would have
// written stays, whether SQLite rolled back itself (commit hook, I/O) or left
// the transaction open (a reader holding the file).
TEST_F(TransactionTest, FailedCommitIsRolledBackAndReported) {
  struct Case {
    const char* name;
    // Arranges the failure; the returned function undoes the arrangement.
    std::function<std::function<void()>(TransactionTest&)> inject;
    // The primary result code, without SQLite's extended detail: a refusing commit hook gives the
    // extended code 531, whose low byte is 19, SQLITE_CONSTRAINT.
    int primary;
  };
  const Case cases[] = {
      {"commit hook refuses",
       [](TransactionTest& t) -> std::function<void()> {
         t.writer_.set_commit_hook([] { return false; });
         return [&t] { t.writer_.set_commit_hook({}); };
       },
       SQLITE_CONSTRAINT},
      {"a reader holds the file",
       [](TransactionTest& t) -> std::function<void()> {
         // The shared_ptr keeps the reader open until the undo function is gone, and makes the
         // lambda copyable, as std::function requires.
         auto reader = std::make_shared<Connection>(must(Connection::open(t.path_)));
         // BEGIN alone takes no lock; the SELECT does, and the open transaction keeps it until
         // ROLLBACK.
         exec(*reader, "BEGIN; SELECT count(*) FROM t;");
         return [reader] { exec(*reader, "ROLLBACK"); };
       },
       SQLITE_BUSY},
      {"disk writes fail",
       [](TransactionTest&) -> std::function<void()> {
         testing::faulty_vfs().writes = true;
         return [] { testing::faulty_vfs().writes = false; };
       },
       SQLITE_IOERR},
      {"disk sync fails",
       [](TransactionTest&) -> std::function<void()> {
         testing::faulty_vfs().syncs = true;
         return [] { testing::faulty_vfs().syncs = false; };
       },
       SQLITE_IOERR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Transaction tx = must(Transaction::begin(writer_, TransactionKind::Immediate));
    exec(writer_, "INSERT INTO t VALUES (1)");
    // Injected after the INSERT, so the failure falls on the commit and not on the statements
    // before it.
    const std::function<void()> undo = c.inject(*this);
    const SqlError error = must_fail(tx.commit(), "commit");
    EXPECT_EQ(error.primary_code(), c.primary) << error.message;
    EXPECT_FALSE(tx.active());
    EXPECT_FALSE(writer_.in_transaction());
    // The writer's own view no longer holds the write either.
    EXPECT_EQ(query_int(writer_, "SELECT count(*) FROM t"), 0);
    undo();
    EXPECT_EQ(stored_rows(), 0);
  }
}

TEST_F(TransactionTest, GuardRollsBackEveryUncommittedEnd) {
  struct Case {
    const char* name;
    std::function<void(Connection&)> run;
  };
  const Case cases[] = {
      {"early return after a failed statement",
       [](Connection& db) {
         // TRY returns from the function around it, so the work sits in its own lambda with an
         // expected result. The NOT NULL failure undoes only its own statement; the first row is
         // still pending until the guard goes out of scope.
         auto work = [&db]() -> std::expected<void, SqlError> {
           Transaction tx = TRY(Transaction::begin(db, TransactionKind::Immediate));
           TRY(db.execute_batch("INSERT INTO t VALUES (1)"));
           TRY(db.execute_batch("INSERT INTO t VALUES (NULL)"));  // NOT NULL
           return tx.commit();
         };
         EXPECT_FALSE(work().has_value());
       }},
      {"guard dropped without commit",
       [](Connection& db) {
         Transaction tx = must(Transaction::begin(db, TransactionKind::Deferred));
         exec(db, "INSERT INTO t VALUES (1)");
       }},
      {"explicit rollback",
       [](Connection& db) {
         Transaction tx = must(Transaction::begin(db, TransactionKind::Exclusive));
         exec(db, "INSERT INTO t VALUES (1)");
         must(tx.rollback());
         EXPECT_EQ(must_fail(tx.commit()).kind, SqlErrorKind::InvalidArgument);
       }},
      {"moved guard",
       [](Connection& db) {
         Transaction first = must(Transaction::begin(db, TransactionKind::Immediate));
         exec(db, "INSERT INTO t VALUES (1)");
         // Only the guard that was moved into still owns the transaction, and its destruction
         // rolls the row back.
         Transaction second = std::move(first);
         EXPECT_FALSE(first.active());  // NOLINT(bugprone-use-after-move)
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.run(writer_);
    EXPECT_FALSE(writer_.in_transaction());
    EXPECT_EQ(stored_rows(), 0);
  }
}

TEST_F(TransactionTest, CommitStoresAndEndsTheGuard) {
  Transaction tx = must(Transaction::begin(writer_, TransactionKind::Immediate));
  exec(writer_, "INSERT INTO t VALUES (1)");
  must(tx.commit());
  EXPECT_FALSE(tx.active());
  EXPECT_EQ(stored_rows(), 1);
  EXPECT_EQ(must_fail(tx.commit()).kind, SqlErrorKind::InvalidArgument);
  // A second BEGIN inside an open transaction fails instead of nesting.
  Transaction outer = must(Transaction::begin(writer_, TransactionKind::Deferred));
  // The refused BEGIN leaves the outer transaction open; its guard ends it when the test body
  // returns, before the fixture closes writer_.
  EXPECT_EQ(must_fail(Transaction::begin(writer_, TransactionKind::Deferred)).primary_code(),
            SQLITE_ERROR);
}

}  // namespace
}  // namespace kova::sql
