/*
 * Provokes SQLite and binding failures and checks which StoreFailure each becomes, then how that
 * value converts to the public StoreError and the port's JournalError. The helpers at the top set
 * up one failure each in a given TempDir and hand back the SqlError by value, so their connections
 * are closed before the caller looks at it. The first test runs them from a table against real
 * files; the later ones feed the mapping bare codes, errors of the binding, and the vocabulary's
 * own values. A changed mapping must therefore agree both with what SQLite really returns and with
 * the conversions built on top of it.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kova/sql/connection.h"
#include "kova/sql/error.h"
#include "kova/sql/statement.h"
#include "kova/sql/vocabulary.h"
#include "sql_test_support.h"

namespace kova::sql {
namespace {

using testing::exec;
using testing::must;
using testing::must_fail;
using testing::TempDir;

Connection open_file(const std::string& path, const OpenOptions& options = {}) {
  Connection db = must(Connection::open(path, options), "open");
  // With no waiting, a lock conflict comes back as SQLITE_BUSY at once; a longer timeout would
  // only make the busy case slow, since the holder never lets go while the other waits.
  must(db.set_busy_timeout(std::chrono::milliseconds(0)));
  return db;
}

// The failure of the one statement in `sql` that is expected to fail.
SqlError fail_batch(Connection& db, std::string_view sql) {
  return must_fail(db.execute_batch(sql), sql);
}

// The schema has to succeed and only the write may fail, so a mistake in the schema is not taken
// for the expected refusal. The file name is fixed, so every call needs a directory of its own.
SqlError constraint(const TempDir& dir, std::string_view schema, std::string_view write) {
  Connection db = open_file(dir.file("c.sqlite3"));
  exec(db, schema);
  return fail_batch(db, write);
}

// A store file whose first table's root page has been overwritten.
SqlError corrupt(const TempDir& dir) {
  const std::string path = dir.file("corrupt.sqlite3");
  {
    Connection db = open_file(path);
    // The page size is set before the first table because SQLite fixes it once the database has
    // content; the offset used below depends on it.
    exec(db, "PRAGMA page_size = 4096; CREATE TABLE t (x TEXT);");
    exec(db,
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
         "INSERT INTO t SELECT printf('%.100c', 'x') FROM n;");
  }
  {
    // The writing connection is closed by now, so nothing it held can be written over the damage.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    // Pages count from 1, so offset 4096 is the start of page 2, the root of the only table. Page
    // 1, with the header and the schema, stays whole: the file still opens and the query still
    // prepares, and the failure comes from reading the table.
    file.seekp(4096);
    // A b-tree page begins with a type byte, and 0xFF is none of the valid types.
    const std::string garbage(4096, '\xFF');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  // A new connection has no cached pages and must read the damaged one from the file.
  Connection db = open_file(path);
  return fail_batch(db, "SELECT count(*), max(x) FROM t");
}

SqlError not_a_database(const TempDir& dir) {
  const std::string path = dir.file("notes.txt");
  {
    std::ofstream file(path, std::ios::binary);
    // The file must not be empty, as SQLite takes an empty file for a new database.
    for (int i = 0; i < 200; ++i) file << "Это не база данных, а заметки. ";
  }
  // Opening succeeds, because SQLite reads the header only when it first needs it. Preparing needs
  // the schema, so the refusal comes there and not from open.
  Connection db = open_file(path);
  return must_fail(db.prepare("SELECT * FROM sqlite_schema"));
}

SqlError busy(const TempDir& dir) {
  const std::string path = dir.file("busy.sqlite3");
  Connection holder = open_file(path);
  // The transaction is left open on purpose: holder keeps the write lock until the function
  // returns, after the other connection has been refused.
  exec(holder, "CREATE TABLE t (x); BEGIN IMMEDIATE; INSERT INTO t VALUES (1);");
  Connection other = open_file(path);
  return fail_batch(other, "BEGIN IMMEDIATE");
}

SqlError locked(const TempDir& dir) {
  Connection db = open_file(dir.file("locked.sqlite3"));
  exec(db, "CREATE TABLE t (x); INSERT INTO t VALUES (1), (2);");
  Statement reading = must(db.prepare("SELECT x FROM t"));
  // Stepping to the first of two rows leaves the read unfinished, and that is what blocks the
  // DROP. The conflict is within one connection, hence SQLITE_LOCKED and not SQLITE_BUSY.
  must(reading.step_row());
  return fail_batch(db, "DROP TABLE t");
}

SqlError full(const TempDir& dir) {
  Connection db = open_file(dir.file("full.sqlite3"));
  exec(db, "CREATE TABLE t (x BLOB); PRAGMA max_page_count = 8;");
  // Eight pages of SQLite's default 4096 bytes hold 32768 bytes, far fewer than the 100000 of the
  // blob.
  return fail_batch(db, "INSERT INTO t VALUES (zeroblob(100000))");
}

SqlError io_error(const TempDir& dir) {
  testing::Faults& faults = testing::faulty_vfs();
  OpenOptions options;
  options.vfs = testing::kFaultyVfs;
  Connection db = open_file(dir.file("io.sqlite3"), options);
  exec(db, "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
  // Turned on only after the table is filled, so that opening and writing succeed and the SELECT
  // alone meets the fault.
  faults.reads = true;
  SqlError error = fail_batch(db, "SELECT x FROM t");
  // The Faults object outlives this call, so the switch must go back before returning or later
  // reads through this VFS would fail too.
  faults.reads = false;
  return error;
}

SqlError read_only(const TempDir& dir) {
  const std::string path = dir.file("ro.sqlite3");
  {
    // A read-only open does not create a file, and without the table the INSERT would fail for the
    // wrong reason.
    Connection writer = open_file(path);
    exec(writer, "CREATE TABLE t (x)");
  }
  OpenOptions options;
  options.access = Access::ReadOnly;
  Connection db = open_file(path, options);
  return fail_batch(db, "INSERT INTO t VALUES (1)");
}

SqlError cannot_open(const TempDir& dir) {
  // SQLite creates a missing file but not a missing directory.
  return must_fail(Connection::open(dir.file("absent/kova.sqlite3")));
}

TEST(MapSqliteError, FailuresOfRealFilesMapByPrimaryCode) {
  struct Case {
    const char* name;
    // A plain function pointer: helpers fit directly, and lambdas only while they capture nothing.
    SqlError (*provoke)(const TempDir&);
    // The low byte of the result code. A UNIQUE violation, for example, has the extended code
    // 2067, and 2067 & 0xFF is 19, SQLITE_CONSTRAINT.
    int primary;
    StoreFailure expected;
  };
  const Case cases[] = {
      {"busy: another connection holds the write lock", busy, SQLITE_BUSY,
       StoreFailure::Unavailable},
      {"locked: a table dropped under a running read", locked, SQLITE_LOCKED,
       StoreFailure::Unavailable},
      {"unique",
       [](const TempDir& d) {
         return constraint(d, "CREATE TABLE t (x UNIQUE); INSERT INTO t VALUES (1);",
                           "INSERT INTO t VALUES (1)");
       },
       SQLITE_CONSTRAINT, StoreFailure::Invalid},
      {"primary key",
       [](const TempDir& d) {
         return constraint(d, "CREATE TABLE t (id TEXT PRIMARY KEY); INSERT INTO t VALUES ('a');",
                           "INSERT INTO t VALUES ('a')");
       },
       SQLITE_CONSTRAINT, StoreFailure::Invalid},
      {"check",
       [](const TempDir& d) {
         return constraint(d, "CREATE TABLE t (x INTEGER CHECK (x > 0));",
                           "INSERT INTO t VALUES (0)");
       },
       SQLITE_CONSTRAINT, StoreFailure::Invalid},
      {"not null",
       [](const TempDir& d) {
         return constraint(d, "CREATE TABLE t (x NOT NULL);", "INSERT INTO t VALUES (NULL)");
       },
       SQLITE_CONSTRAINT, StoreFailure::Invalid},
      {"foreign key",
       [](const TempDir& d) {
         return constraint(d,
                           "PRAGMA foreign_keys = ON; CREATE TABLE p (id INTEGER PRIMARY KEY);"
                           "CREATE TABLE c (p INTEGER REFERENCES p (id));",
                           "INSERT INTO c VALUES (5)");
       },
       SQLITE_CONSTRAINT, StoreFailure::Invalid},
      {"trigger RAISE(ABORT)",
       [](const TempDir& d) {
         // RAISE(ABORT) reports a constraint failure, so a rule kept by a trigger maps like a
         // declared one.
         return constraint(d,
                           "CREATE TABLE j (state TEXT);"
                           "CREATE TRIGGER j_shape BEFORE INSERT ON j WHEN NEW.state <> 'ok' "
                           "BEGIN SELECT RAISE(ABORT, 'invalid operation journal shape'); END;",
                           "INSERT INTO j VALUES ('broken')");
       },
       SQLITE_CONSTRAINT, StoreFailure::Invalid},
      {"STRICT column type",
       [](const TempDir& d) {
         // Without STRICT the column would merely prefer integers and store 'x' as text.
         return constraint(d, "CREATE TABLE t (n INTEGER) STRICT;", "INSERT INTO t VALUES ('x')");
       },
       SQLITE_CONSTRAINT, StoreFailure::Invalid},
      {"datatype mismatch",
       [](const TempDir& d) {
         // A rowid must be an integer even in an ordinary table. SQLite reports this with a
         // primary code of its own, outside the constraint class.
         return constraint(d, "CREATE TABLE t (x);", "INSERT INTO t (rowid) VALUES ('x')");
       },
       SQLITE_MISMATCH, StoreFailure::Invalid},
      {"corrupt page", corrupt, SQLITE_CORRUPT, StoreFailure::Invalid},
      {"not a database", not_a_database, SQLITE_NOTADB, StoreFailure::Invalid},
      {"disk full (page limit)", full, SQLITE_FULL, StoreFailure::Unavailable},
      {"I/O error on read", io_error, SQLITE_IOERR, StoreFailure::Unavailable},
      {"read-only file", read_only, SQLITE_READONLY, StoreFailure::Unavailable},
      {"cannot open", cannot_open, SQLITE_CANTOPEN, StoreFailure::Unavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, since the constraint cases share one file name and would meet
    // each other's tables.
    TempDir dir;
    SqlError error = c.provoke(dir);
    EXPECT_EQ(error.kind, SqlErrorKind::Sqlite);
    EXPECT_EQ(error.primary_code(), c.primary) << error.message;
    // The move comes last because the checks above still read the error.
    EXPECT_EQ(map_sqlite_error(std::move(error)), c.expected);
  }
}

// Extended codes keep their primary class; every other SQLite result is
// Unavailable.
TEST(MapSqliteError, ByCodeAlone) {
  struct Case {
    int code;
    StoreFailure expected;
  };
  const Case cases[] = {
      {SQLITE_SCHEMA, StoreFailure::Invalid},
      {SQLITE_CORRUPT_INDEX, StoreFailure::Invalid},
      {SQLITE_CONSTRAINT_UNIQUE, StoreFailure::Invalid},
      {SQLITE_CONSTRAINT_TRIGGER, StoreFailure::Invalid},
      {SQLITE_CONSTRAINT_COMMITHOOK, StoreFailure::Invalid},
      {SQLITE_NOTADB, StoreFailure::Invalid},
      {SQLITE_ERROR, StoreFailure::Unavailable},
      {SQLITE_NOMEM, StoreFailure::Unavailable},
      {SQLITE_INTERRUPT, StoreFailure::Unavailable},
      {SQLITE_BUSY_SNAPSHOT, StoreFailure::Unavailable},
      {SQLITE_LOCKED_SHAREDCACHE, StoreFailure::Unavailable},
      {SQLITE_IOERR_FSYNC, StoreFailure::Unavailable},
      {SQLITE_READONLY_DBMOVED, StoreFailure::Unavailable},
      {SQLITE_RANGE, StoreFailure::Unavailable},
      {SQLITE_MISUSE, StoreFailure::Unavailable},
  };
  for (const Case& c : cases) {
    // For an extended code sqlite3_errstr gives the text of its primary code, so the three
    // constraint rows share one trace.
    SCOPED_TRACE(sqlite3_errstr(c.code));
    EXPECT_EQ(map_sqlite_error(SqlError{SqlErrorKind::Sqlite, c.code, -1, "m"}), c.expected);
  }
}

// Failures of the binding itself are Unavailable, whatever SQLite code they
// might carry.
TEST(MapSqliteError, BindingFailuresAreUnavailable) {
  TempDir dir;
  Connection db = open_file(dir.file("b.sqlite3"));
  // 1099511627776 is 2^40: it fits the 64-bit column but not the std::uint32_t asked for below,
  // whose largest value is 4294967295.
  exec(db, "CREATE TABLE t (n INTEGER, s TEXT); INSERT INTO t VALUES (1099511627776, 'a');");
  struct Case {
    const char* name;
    SqlErrorKind kind;
    SqlError error;
  };
  Statement empty = must(db.prepare("SELECT n FROM t WHERE n < 0"));
  // The cast keeps the byte FF as it is, which gives a text value that is not valid UTF-8. The
  // statement stays on its row while the table below reads the columns.
  Statement row = must(db.prepare("SELECT n, s, CAST(x'FF' AS TEXT) FROM t"));
  must(row.step_row());
  Statement two = must(db.prepare("SELECT ?1 + ?2"));
  // The errors are provoked while this table is built; the loop only inspects them. The kind is
  // checked as well, so that a case failing for another reason does not pass just because it is
  // Unavailable too.
  const Case cases[] = {
      {"no row where one was required", SqlErrorKind::NoRow, must_fail(empty.step_row())},
      {"more rows than expected", SqlErrorKind::ExtraRow,
       must_fail(must(db.prepare("SELECT n FROM t")).step_done())},
      {"column of another type", SqlErrorKind::ColumnType, must_fail(row.column_text(0))},
      {"column index", SqlErrorKind::ColumnIndex, must_fail(row.column_int64(7))},
      {"text that is not UTF-8", SqlErrorKind::NotUtf8, must_fail(row.column_text(2))},
      {"integer out of range", SqlErrorKind::OutOfRange,
       must_fail(row.column_int<std::uint32_t>(0))},
      {"wrong number of parameters", SqlErrorKind::ParameterCount, must_fail(two.bind(1))},
      {"refused at preparation with a position", SqlErrorKind::SqlInput,
       must_fail(db.prepare("SELECT n FROM t WHERE WHERE"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.kind, c.kind) << c.error.message;
    EXPECT_EQ(map_sqlite_error(c.error), StoreFailure::Unavailable);
  }
}

TEST(FailureVocabulary, JournalErrorsKeepTheirNameButInvalidInputIsInvalid) {
  for (const FailureVocabularyRow& row : kFailureVocabulary) {
    SCOPED_TRACE(name(row.failure));
    // Names are compared because the two sides are different enums. A new row whose journal error
    // has another name fails here unless it gets an exception like InvalidInput's.
    const std::string_view expected =
        row.failure == StoreFailure::InvalidInput ? "Invalid" : name(row.failure);
    EXPECT_EQ(name(to_journal_error(row.failure)), expected);
  }
}

// The public vocabulary's own rules: StoreError to the port's JournalError,
// and an integrity-class SQLite failure as Corrupt and Invariant.
TEST(FailureVocabulary, PublicConversionsFollowTheirOwnRules) {
  struct Case {
    StoreError store;
    port::JournalError journal;
  };
  // Corrupt and Invalid both end as Invariant, so the port's error cannot be turned back into a
  // StoreError.
  const Case cases[] = {
      {StoreError::Unavailable, port::JournalError::Unavailable},
      {StoreError::NotFound, port::JournalError::NotFound},
      {StoreError::Corrupt, port::JournalError::Invariant},
      {StoreError::Conflict, port::JournalError::Conflict},
      {StoreError::Rejected, port::JournalError::InvalidTransition},
      {StoreError::Invalid, port::JournalError::Invariant},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(name(c.store));
    EXPECT_EQ(to_port_journal_error(c.store), c.journal);
    const StoreFailure internal = to_store_failure(c.store);
    // The way through StoreFailure must lose nothing: each public value comes back as itself, and
    // all three routes to the port's error agree.
    EXPECT_EQ(to_store_error(internal), c.store);
    EXPECT_EQ(to_port_journal_error(internal), c.journal);
    EXPECT_EQ(to_port_journal_error(to_journal_error(internal)), c.journal);
  }
  // Two steps are joined here: SQLITE_CORRUPT becomes StoreFailure::Invalid, which the public side
  // calls Corrupt.
  const SqlError corrupt_page{SqlErrorKind::Sqlite, SQLITE_CORRUPT, -1, ""};
  EXPECT_EQ(to_store_error(map_sqlite_error(corrupt_page)), StoreError::Corrupt);
  EXPECT_EQ(to_port_journal_error(map_sqlite_error(corrupt_page)), port::JournalError::Invariant);
  const SqlError busy_file{SqlErrorKind::Sqlite, SQLITE_BUSY, -1, ""};
  EXPECT_EQ(to_store_error(map_sqlite_error(busy_file)), StoreError::Unavailable);
  // Bad input is the public Invalid, never Corrupt, and the reverse.
  EXPECT_EQ(to_store_error(StoreFailure::InvalidInput), StoreError::Invalid);
  EXPECT_EQ(to_store_error(StoreFailure::Invalid), StoreError::Corrupt);
}

}  // namespace
}  // namespace kova::sql
