// The memo of whole-database checks that foreign keys keep true: what keeps
// a pass and what ends it, on two connections to one file.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "kova/sql/connection.h"
#include "kova/sql/connection_serial.h"
#include "kova/sql/memory_count.h"
#include "kova/sql/statement.h"
#include "kova/sql/transaction.h"
#include "sql_test_support.h"

namespace kova::sql {
namespace {

using testing::exec;
using testing::must;
using testing::TempDir;

constexpr std::string_view kCheck = "child";

// One file with a deferred foreign key, and two connections to it.
struct TwoConnections {
  TwoConnections() {
    exec(db,
         "PRAGMA foreign_keys = ON; CREATE TABLE parent (id INTEGER PRIMARY KEY);"
         "CREATE TABLE child (p INTEGER REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED);"
         "INSERT INTO parent VALUES (1); INSERT INTO child VALUES (1);");
    exec(other, "PRAGMA foreign_keys = ON;");
  }

  TempDir dir;
  std::string path = dir.file("m.sqlite3");
  Connection db = must(Connection::open(path));
  Connection other = must(Connection::open(path));
};

class ConnectionMemoTest : public ::testing::Test {
 protected:
  TwoConnections files_;
  Connection& db_ = files_.db;
};

TEST(ConnectionMemo, APassHoldsUntilSomethingCouldBreakIt) {
  struct Case {
    const char* name;
    std::function<void(TwoConnections&)> act;
    bool holds;
  };
  const Case cases[] = {
      {"nothing happens", [](TwoConnections&) {}, true},
      {"own writes with foreign keys on",
       [](TwoConnections& t) {
         exec(t.db,
              "INSERT INTO parent VALUES (2); BEGIN; INSERT INTO child VALUES (2); COMMIT;"
              "BEGIN; DELETE FROM child; ROLLBACK;");
       },
       true},
      {"another connection reads",
       [](TwoConnections& t) { exec(t.other, "SELECT count(*) FROM child;"); }, true},
      {"another connection commits",
       [](TwoConnections& t) { exec(t.other, "INSERT INTO parent VALUES (3);"); }, false},
      {"foreign keys off and on again",
       [](TwoConnections& t) {
         exec(t.db, "PRAGMA foreign_keys = OFF; PRAGMA foreign_keys = ON;");
       },
       false},
      {"a prepared pragma in any case",
       [](TwoConnections& t) {
         for (const char* sql : {"pragma Foreign_Keys = off", "PRAGMA FOREIGN_KEYS = ON"}) {
           must(must(t.db.prepare(sql)).step());
         }
       },
       false},
      {"foreign keys off outside SQL",
       [](TwoConnections& t) {
         sqlite3_db_config(t.db.raw(), SQLITE_DBCONFIG_ENABLE_FKEY, 0, nullptr);
       },
       false},
      {"own schema change", [](TwoConnections& t) { exec(t.db, "CREATE TABLE x (y);"); }, false},
      {"a deferred violation pending",
       [](TwoConnections& t) { exec(t.db, "BEGIN; INSERT INTO child VALUES (9);"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoConnections t;
    EXPECT_FALSE(t.db.still_holds(kCheck));
    t.db.note_passed(kCheck);
    EXPECT_TRUE(t.db.still_holds(kCheck));
    EXPECT_FALSE(t.db.still_holds("another check"));
    c.act(t);
    EXPECT_EQ(t.db.still_holds(kCheck), c.holds);
  }
}

TEST_F(ConnectionMemoTest, APassHoldsAgainOnceADeferredViolationIsResolved) {
  db_.note_passed(kCheck);
  exec(db_, "BEGIN; INSERT INTO child VALUES (2);");
  EXPECT_FALSE(db_.still_holds(kCheck));
  exec(db_, "INSERT INTO parent VALUES (2);");
  EXPECT_TRUE(db_.still_holds(kCheck));
  exec(db_, "COMMIT;");
  EXPECT_TRUE(db_.still_holds(kCheck));
}

// A rollback can undo what a scan inside the transaction saw, so a pass in a
// transaction no guard began is not remembered; nor is one without foreign
// keys.
TEST_F(ConnectionMemoTest, APassIsNotRememberedInATransactionOrWithoutForeignKeys) {
  exec(db_, "BEGIN;");
  db_.note_passed(kCheck);
  EXPECT_FALSE(db_.still_holds(kCheck));
  exec(db_, "COMMIT; PRAGMA foreign_keys = OFF;");
  db_.note_passed(kCheck);
  EXPECT_FALSE(db_.still_holds(kCheck));
  exec(db_, "PRAGMA foreign_keys = ON;");
  db_.note_passed(kCheck);
  EXPECT_TRUE(db_.still_holds(kCheck));
  db_.forget_checks();
  EXPECT_FALSE(db_.still_holds(kCheck));
}

// A pass noted inside a write transaction of a guard stands once that
// commits: it holds the write lock, so the scan saw what is committed, apart
// from the transaction's own writes, which foreign keys checked.
TEST(ConnectionMemo, APassInAGuardedWriteTransactionHoldsOnlyOnceItCommits) {
  struct Case {
    const char* name;
    TransactionKind kind;
    std::function<void(TwoConnections&, Transaction&)> end;
    bool holds;
  };
  const auto commit = [](TwoConnections&, Transaction& tx) { must(tx.commit()); };
  const Case cases[] = {
      {"committed", TransactionKind::Immediate, commit, true},
      {"committed, exclusive", TransactionKind::Exclusive, commit, true},
      {"rolled back", TransactionKind::Immediate,
       [](TwoConnections&, Transaction& tx) { must(tx.rollback()); }, false},
      {"dropped", TransactionKind::Immediate,
       [](TwoConnections&, Transaction& tx) { Transaction gone = std::move(tx); }, false},
      {"a failed commit", TransactionKind::Immediate,
       [](TwoConnections& t, Transaction& tx) {
         exec(t.db, "INSERT INTO child VALUES (9);");  // a deferred violation
         EXPECT_FALSE(tx.commit().has_value());
       },
       false},
      {"foreign keys off and on inside", TransactionKind::Immediate,
       [](TwoConnections& t, Transaction& tx) {
         exec(t.db, "PRAGMA foreign_keys = OFF; PRAGMA foreign_keys = ON;");
         must(tx.commit());
       },
       false},
      {"a read transaction", TransactionKind::Deferred, commit, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoConnections t;
    Transaction tx = must(Transaction::begin(t.db, c.kind));
    exec(t.db, "INSERT INTO parent VALUES (2); INSERT INTO child VALUES (2);");
    t.db.note_passed(kCheck);
    EXPECT_FALSE(t.db.still_holds(kCheck));  // not before the end
    c.end(t, tx);
    EXPECT_EQ(t.db.still_holds(kCheck), c.holds);
  }
}

TEST_F(ConnectionMemoTest, APassMovesWithTheConnection) {
  db_.note_passed(kCheck);
  Connection moved = std::move(db_);
  EXPECT_TRUE(moved.still_holds(kCheck));
}

// A serial names one open connection: it stays with the connection when it
// moves, and a connection opened after another closed (SQLite may give it
// the same handle) never gets the closed one's.
TEST(ConnectionSerial, NamesOneOpenConnectionOnly) {
  TempDir dir;
  const std::string path = dir.file("s.sqlite3");
  std::vector<std::uint64_t> seen;
  for (int round = 0; round < 3; ++round) {
    Connection db = must(Connection::open(path));
    const std::uint64_t serial = connection_serial(db);
    EXPECT_NE(serial, 0U);
    EXPECT_EQ(connection_serial(db), serial);
    EXPECT_EQ(std::ranges::count(seen, serial), 0);
    seen.push_back(serial);
    Connection moved = std::move(db);
    EXPECT_EQ(connection_serial(moved), serial);
    EXPECT_EQ(connection_serial(db), 0U);  // NOLINT(bugprone-use-after-move)
  }
  Connection one = must(Connection::open(path));
  Connection two = must(Connection::open(path));
  EXPECT_NE(connection_serial(one), connection_serial(two));
}

// SQLite counts its memory until a process asks otherwise before its first
// connection; asked while SQLite is in use, the count stays. The test leaves
// SQLite as it found it, counting.
TEST(MemoryCount, IsLeftOutOnlyWhenAskedBeforeSqliteIsInUse) {
  const auto restart = [](int count) {
    ASSERT_EQ(sqlite3_shutdown(), SQLITE_OK);
    ASSERT_EQ(sqlite3_config(SQLITE_CONFIG_MEMSTATUS, count), SQLITE_OK);
    ASSERT_EQ(sqlite3_initialize(), SQLITE_OK);
  };
  const auto memory_with_a_table = [] {
    Connection db = must(Connection::open(":memory:"));
    exec(db, "CREATE TABLE t (x TEXT); INSERT INTO t VALUES (randomblob(4096));");
    return sqlite3_memory_used();
  };
  restart(1);
  (void)memory_with_a_table();  // SQLite in use
  EXPECT_FALSE(keep_no_memory_count());
  EXPECT_GT(memory_with_a_table(), 0);

  ASSERT_EQ(sqlite3_shutdown(), SQLITE_OK);  // as before a process's first connection
  EXPECT_TRUE(keep_no_memory_count());
  ASSERT_EQ(sqlite3_initialize(), SQLITE_OK);
  EXPECT_EQ(memory_with_a_table(), 0);
  restart(1);
}

}  // namespace
}  // namespace kova::sql
