/*
 * Runs the row readers against a real SQLite file and checks both the rows they return and the
 * error kind they give when a row is absent or damaged. The fixture opens a new store and makes
 * its tables before each test, so no test sees another's rows. Tests write rows as raw SQL through
 * run, which throws when a statement fails, while failures of the readers come back as
 * std::expected values that failure_kind unpacks.
 */
#include "kova/task_storage/rows.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "kova/sql/connection.h"
#include "kova/task_schema/schema.h"
#include "kova/testkit/temp_dir.h"

namespace kova::task_storage {
namespace {

using sql::SqlErrorKind;

// Rows are stored under kTask alone. kOther is a well-formed identifier that no test stores, so a
// lookup of it must end in NoRow.
constexpr std::string_view kTask = "00000000-0000-4000-8000-000000000001";
constexpr std::string_view kOther = "00000000-0000-4000-8000-000000000002";

// A store file in a temporary folder with the task tables as the
// migrations make them (the journal, day and legacy tables reduced to the
// columns the readers use, without keys, so tests can store what a damaged
// file might hold).
class RowsTest : public ::testing::Test {
 protected:
  // An exception thrown here is reported by GoogleTest as a failure of the test, and the test body
  // is then not run on a half-made store.
  void SetUp() override {
    auto opened = sql::Connection::open(dir_.file("store.sqlite3"));
    if (!opened) throw std::runtime_error("open");
    db_.emplace(std::move(*opened));
    run("CREATE TABLE operation_journal (operation_id TEXT, state TEXT, evidence_json TEXT, "
        "projection_json TEXT);"
        "CREATE TABLE day_projections (day_id TEXT NOT NULL, revision INTEGER NOT NULL);"
        "CREATE TABLE tasks (task_id TEXT, operation_id TEXT, day_id TEXT, created_at TEXT, "
        "projection_json TEXT);");
    run(task_schema::kDayTaskVersionsSql);
  }

  // For statements that must succeed. The exception carries the SQL itself, which tells which
  // statement of a test was refused.
  void run(std::string_view batch) {
    if (!db().execute_batch(batch)) throw std::runtime_error(std::string(batch));
  }
  sql::Connection& db() { return *db_; }

  // A version of kTask (or `task`) with the given projection text.
  void add_version(std::int64_t revision, std::string_view projection,
                   std::string_view task = kTask) {
    // Values go in by position, so their order must follow the table's columns. Everything that
    // varies is derived from the revision: revision 1 gets day revision 2, an operation identifier
    // ending in 1 and the update text 'u1', so versions of one task do not collide and a test can
    // tell which one it read. The projection is pasted between single quotes and so must not
    // contain one.
    run("INSERT INTO task_versions VALUES ('" + std::string(task) + "', " +
        std::to_string(revision) + ", " + std::to_string(revision + 1) + ", 'op-" +
        std::string(task) + std::to_string(revision) + "', '2026-03-07', " +
        "'2026-03-07T09:00:00+00:00', 'u" + std::to_string(revision) + "', '" +
        std::string(projection) + "')");
  }

 private:
  // Declared before db_ because members are destroyed in reverse order: the connection closes its
  // file before the folder object goes away.
  testkit::TempDir dir_;
  std::optional<sql::Connection> db_;
};

// Returns the error kind for comparison. A result that unexpectedly holds a value fails the
// expectation, and Sqlite is returned as a filler because calling error() on such a result is
// undefined behaviour.
template <class T>
SqlErrorKind failure_kind(const std::expected<T, sql::SqlError>& result) {
  EXPECT_FALSE(result.has_value());
  return result ? SqlErrorKind::Sqlite : result.error().kind;
}

// The two misses vary one part of the key each: a stored task with an unknown revision, then a
// known revision with an unknown task. A reader that ignored either part would return a row.
TEST_F(RowsTest, VersionProjectionIsReadByTaskAndRevision) {
  add_version(0, R"({"state":"open"})");
  add_version(1, R"({"state":"completed"})");
  EXPECT_EQ(read_version_projection_json(db(), kTask, 1), R"({"state":"completed"})");
  EXPECT_EQ(read_version_projection_json(db(), kTask, 0), R"({"state":"open"})");
  EXPECT_EQ(failure_kind(read_version_projection_json(db(), kTask, 2)), SqlErrorKind::NoRow);
  EXPECT_EQ(failure_kind(read_version_projection_json(db(), kOther, 0)), SqlErrorKind::NoRow);
}

TEST_F(RowsTest, DayRevisionHasNoDefault) {
  // An INTEGER column in an ordinary SQLite table keeps text that does not look like a number, so
  // 'x' is stored as text and the reader has to notice its type.
  run("INSERT INTO day_projections VALUES ('2026-03-07', 4), ('2026-03-08', 'x'), "
      "('2026-03-09', 7), ('2026-03-09', 8)");
  EXPECT_EQ(read_day_revision(db(), "2026-03-07"), 4);
  // An absent day is not revision 0.
  EXPECT_EQ(failure_kind(read_day_revision(db(), "2026-03-06")), SqlErrorKind::NoRow);
  EXPECT_EQ(failure_kind(read_day_revision(db(), "")), SqlErrorKind::NoRow);
  EXPECT_EQ(failure_kind(read_day_revision(db(), "2026-03-08")), SqlErrorKind::ColumnType);
  // Several matching rows: the first that SQLite returns, no failure.
  EXPECT_EQ(read_day_revision(db(), "2026-03-09"), 7);
}

// The index arrives with kReminderDeliveriesSql, which SetUp does not run, so the first read finds
// no row and the second finds the definition.
TEST_F(RowsTest, DueWatchIndexRowIsItsStoredDefinition) {
  EXPECT_EQ(failure_kind(read_due_watch_index_row(db())), SqlErrorKind::NoRow);
  run(task_schema::kReminderDeliveriesSql);
  auto row = read_due_watch_index_row(db());
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->type, "index");
  EXPECT_EQ(row->name, "task_versions_due_watch");
  EXPECT_EQ(row->tbl_name, "task_versions");
  EXPECT_TRUE(row->sql.starts_with("CREATE INDEX task_versions_due_watch ON task_versions("))
      << row->sql;
}

// The names cover objects of several kinds, so the lookup cannot be limited to tables.
// task_versions_due_watch is expected to be absent because this test does not run
// kReminderDeliveriesSql.
TEST_F(RowsTest, SchemaObjectExistsOnlyWithSqlText) {
  const struct {
    std::string_view name;
    bool exists;
  } cases[] = {
      {"task_versions", true},
      {"task_versions_by_day", true},
      {"task_versions_immutable_update", true},
      {"task_versions_immutable_delete", true},
      {"task_current_monotonic_update", true},
      {"task_current_no_delete", true},
      {"task_versions_due_watch", false},
      // SQLite's own index of the primary key has no SQL text.
      {"sqlite_autoindex_task_current_1", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(schema_object_exists(db(), c.name), c.exists) << c.name;
  }
}

TEST_F(RowsTest, CurrentTaskRowIsTheCurrentVersionUnlessRemoved) {
  add_version(0, R"({"state":"open"})");
  add_version(1, R"({"state":"open","dueAt":null,"removedAt":null})");
  run("INSERT INTO task_current VALUES ('" + std::string(kTask) + "', 1)");
  run("INSERT INTO tasks VALUES ('" + std::string(kTask) +
      "', 'op', '2026-03-07', '2026-03-07T09:00:00+00:00', '{}')");

  auto row = read_current_task_row(db(), kTask);
  ASSERT_TRUE(row.has_value());
  // The text u1 proves that the row came from revision 1, as version 0 carries u0. A removedAt
  // that is present but null does not count as removed.
  EXPECT_EQ(*row, (task_schema::CurrentTaskRow{
                      std::string(kTask), 1, "2026-03-07", "2026-03-07T09:00:00+00:00", "u1",
                      R"({"state":"open","dueAt":null,"removedAt":null})"}));
  EXPECT_EQ(failure_kind(read_current_task_row(db(), kOther)), SqlErrorKind::NoRow);

  // Once the current version carries removedAt the task reads as absent,
  // while its legacy row is still there.
  add_version(2, R"({"state":"open","removedAt":"2026-03-07T10:00:00Z"})");
  // The pointer moves from 1 to 2 only after version 2 is stored. The step has to be exactly one,
  // because a trigger on task_current refuses larger jumps.
  run("UPDATE task_current SET task_revision = 2");
  EXPECT_EQ(failure_kind(read_current_task_row(db(), kTask)), SqlErrorKind::NoRow);
  EXPECT_EQ(read_legacy_task_row(db(), kTask),
            (LegacyTaskRow{std::string(kTask), "2026-03-07", "2026-03-07T09:00:00+00:00", "{}"}));
}

// The table here has no NOT NULL constraints, and TEXT columns keep blobs as blobs, so each
// damaged value really reaches the reader. X'63' is the single byte of the letter c: it is refused
// for its storage type, not its content. The CAST changes the type to text without checking the
// bytes, which is how invalid UTF-8 gets in.
TEST_F(RowsTest, LegacyTaskRowRefusesColumnsOfAnotherKind) {
  const struct {
    const char* name;
    const char* values;
    SqlErrorKind failure;
  } cases[] = {
      {"projection NULL", "'op', '2026-03-07', 'c', NULL", SqlErrorKind::ColumnType},
      {"day as a blob", "'op', X'00', 'c', '{}'", SqlErrorKind::ColumnType},
      {"created_at a blob", "'op', '2026-03-07', X'63', '{}'", SqlErrorKind::ColumnType},
      {"projection not UTF-8", "'op', '2026-03-07', 'c', CAST(X'C328' AS TEXT)",
       SqlErrorKind::NotUtf8},
  };
  for (const auto& c : cases) {
    // The table has no primary key, so without this the rows of earlier cases would remain under
    // the same identifier and could be read instead.
    run("DELETE FROM tasks");
    run("INSERT INTO tasks VALUES ('" + std::string(kTask) + "', " + c.values + ")");
    EXPECT_EQ(failure_kind(read_legacy_task_row(db(), kTask)), c.failure) << c.name;
  }
  run("DELETE FROM tasks");
  EXPECT_EQ(failure_kind(read_legacy_task_row(db(), kTask)), SqlErrorKind::NoRow);
}

// The rows are inserted out of order and mixed with other states, so the expected b, c, e shows
// both the ordering and the filter.
TEST_F(RowsTest, JournalWalkVisitsSucceededOperationsInIdentifierOrder) {
  run("INSERT INTO operation_journal VALUES "
      "('c', 'succeeded', 'ec', 'pc'), ('a', 'failed', 'ea', NULL), "
      "('b', 'succeeded', 'eb', 'pb'), ('d', 'observed', 'ed', NULL), "
      "('e', 'succeeded', 'ee', 'pe')");
  std::vector<SucceededOperationRow> seen;
  std::string last;  // the empty text finds every succeeded operation
  for (;;) {
    auto next = read_next_succeeded_operation(db(), last);
    if (!next) {
      // NoRow is the normal end of the walk; any other error also stops the loop but fails the
      // test.
      EXPECT_EQ(next.error().kind, SqlErrorKind::NoRow);
      break;
    }
    // The cursor has to be copied before the next line moves the row, and its operation_id with
    // it, into seen.
    last = next->operation_id;
    seen.push_back(*std::move(next));
    // Ends the test if the reader returns more rows than the three that succeeded; a cursor that
    // did not advance would otherwise loop forever.
    ASSERT_LE(seen.size(), 3u);
  }
  EXPECT_EQ(seen, (std::vector<SucceededOperationRow>{
                      {"b", "eb", "pb"}, {"c", "ec", "pc"}, {"e", "ee", "pe"}}));

  // A succeeded row without its projection is damaged, not skipped.
  run("UPDATE operation_journal SET projection_json = NULL WHERE operation_id = 'c'");
  // Starting after b, the next succeeded row is c, whose projection is now NULL. Moving on to e
  // would hide the damage.
  EXPECT_EQ(failure_kind(read_next_succeeded_operation(db(), "b")), SqlErrorKind::ColumnType);
}

TEST_F(RowsTest, SqliteFailuresPassUp) {
  run("DROP TABLE tasks; DROP TABLE operation_journal");
  // With the tables gone SQLite cannot prepare the queries. Either SQL error kind will do, but
  // NoRow would make a broken store look like an empty one.
  for (const SqlErrorKind kind : {failure_kind(read_legacy_task_row(db(), kTask)),
                                  failure_kind(read_next_succeeded_operation(db(), ""))}) {
    EXPECT_TRUE(kind == SqlErrorKind::SqlInput || kind == SqlErrorKind::Sqlite)
        << static_cast<int>(kind);
  }
}

}  // namespace
}  // namespace kova::task_storage
