/*
 * Applies the task schema's SQL to in-memory databases and checks it from two sides: which
 * statements its constraints and triggers let through, and which stored definitions the validating
 * functions accept. fresh makes a database with the two parent tables plus the SQL under test, and
 * run executes a further statement and returns the failure, if there was one. The tests are tables
 * of cases, and each case gets its own database because its statements may change rows or the
 * schema itself.
 */
#include "kova/task_schema/schema.h"

#include <gtest/gtest.h>

#include <expected>
#include <stdexcept>
#include <string>
#include <vector>

#include "kova/sql/connection.h"

namespace kova::task_schema {
namespace {

// Foreign keys are switched on first because SQLite normally leaves them off for a new connection,
// and the references would then be parsed but not enforced. The parent tables carry primary keys,
// as a foreign key must point at a unique column. The argument is appended after them and may hold
// several statements.
sql::Connection fresh(std::string_view tasks_sql) {
  auto db = sql::Connection::open_in_memory();
  if (!db) throw std::runtime_error("open");
  const std::string setup =
      "PRAGMA foreign_keys = ON;"
      "CREATE TABLE operation_journal (operation_id TEXT PRIMARY KEY NOT NULL);"
      "CREATE TABLE day_projections (day_id TEXT PRIMARY KEY NOT NULL, revision INTEGER NOT "
      "NULL);" +
      std::string(tasks_sql);
  if (!db->execute_batch(setup)) throw std::runtime_error("setup");
  return std::move(*db);
}

// An empty optional means success, the reverse of the usual reading of has_value, which is why the
// callers negate it. Errors go through map_sqlite_error, so the tests compare the same
// StoreFailure values that the validating functions return.
std::optional<StoreFailure> run(sql::Connection& db, std::string_view sql) {
  auto done = db.execute_batch(sql);
  if (done) return std::nullopt;
  return sql::map_sqlite_error(done.error());
}

TEST(TaskVersions, ArePinnedByTheirTriggersAndChecks) {
  struct Case {
    const char* name;
    const char* statement;
    bool accepted;
  };
  // The inserts for task u form a set. The accepted one uses day revision 3 and '{}'; the refused
  // ones each change one value of it: day revision 1, which is already taken, revision 2^53, one
  // past the largest safe integer, or the broken JSON '{'. The refusal can therefore be put down
  // to that value.
  const Case cases[] = {
      {"advance by one", "UPDATE task_current SET task_revision = 4", true},
      {"skip a revision", "UPDATE task_current SET task_revision = 5", false},
      {"stay", "UPDATE task_current SET task_revision = 3", false},
      {"move to another task", "UPDATE task_current SET task_id = 'u'", false},
      {"delete the pointer", "DELETE FROM task_current", false},
      {"rewrite a version", "UPDATE task_versions SET updated_at = 'x'", false},
      {"delete a version", "DELETE FROM task_versions", false},
      {"same day revision twice",
       "INSERT INTO task_versions VALUES ('u', 0, 1, 'op3', 'd', 'c', 'u', '{}')", false},
      {"revision beyond the safe integers",
       "INSERT INTO task_versions VALUES ('u', 9007199254740992, 3, 'op3', 'd', 'c', 'u', '{}')",
       false},
      {"projection not JSON",
       "INSERT INTO task_versions VALUES ('u', 0, 3, 'op3', 'd', 'c', 'u', '{')", false},
      {"a next version", "INSERT INTO task_versions VALUES ('u', 0, 3, 'op3', 'd', 'c', 'u', '{}')",
       true},
  };
  for (const Case& c : cases) {
    sql::Connection db = fresh(kDayTaskVersionsSql);
    // The pointer starts at 3 although version 4 is already stored, so advancing by one has a
    // version to land on. Day revisions 1 and 2 are used up here, while op3 is in the journal but
    // unused, so the cases can insert one more version without tripping over the operation key.
    ASSERT_FALSE(run(db,
                     "INSERT INTO operation_journal VALUES ('op'), ('op2'), ('op3');"
                     "INSERT INTO day_projections VALUES ('d', 2);"
                     "BEGIN;"
                     "INSERT INTO task_versions VALUES ('t', 3, 1, 'op', 'd', 'c', 'u', '{}');"
                     "INSERT INTO task_versions VALUES ('t', 4, 2, 'op2', 'd', 'c', 'u', '{}');"
                     "INSERT INTO task_current VALUES ('t', 3);"
                     "COMMIT;")
                     .has_value());
    const auto failure = run(db, c.statement);
    EXPECT_EQ(!failure.has_value(), c.accepted) << c.name;
    if (failure) {
      // Trigger refusals and failed constraints alike must arrive as Invalid; failing in some
      // other way is not enough.
      EXPECT_EQ(*failure, StoreFailure::Invalid) << c.name;
    }
  }
}

TEST(TaskKeys, AreExactlyTheWaveOneKeys) {
  // The reference shape: task_id is the primary key, operation_id is unique and points at the
  // journal, and day_id has no key of its own.
  constexpr std::string_view kWaveOne =
      "CREATE TABLE tasks (task_id TEXT PRIMARY KEY NOT NULL, operation_id TEXT NOT NULL UNIQUE "
      "REFERENCES operation_journal(operation_id), day_id TEXT NOT NULL, created_at TEXT NOT "
      "NULL, projection_json TEXT NOT NULL);";
  // Differs from kWaveOne only in day_id, which here references day_projections. The reference is
  // deferred, so it is checked at commit and a task may be inserted before its day within one
  // transaction.
  constexpr std::string_view kWithDay =
      "CREATE TABLE tasks (task_id TEXT PRIMARY KEY NOT NULL, operation_id TEXT NOT NULL UNIQUE "
      "REFERENCES operation_journal(operation_id), day_id TEXT NOT NULL REFERENCES "
      "day_projections(day_id) DEFERRABLE INITIALLY DEFERRED, created_at TEXT NOT NULL, "
      "projection_json TEXT NOT NULL);";
  struct Case {
    const char* name;
    std::string sql;
    // Passed to validate_task_keys; says whether the reference from day_id to day_projections is
    // required. It works both ways: a missing key fails when asked for, and a present one fails
    // when not.
    bool day_key;
    bool valid;
  };
  // Unique constraints written inside the table count, while indexes made by CREATE UNIQUE INDEX
  // do not: one on day_id does no harm, and one on operation_id does not replace the missing
  // constraint. UNIQUE (operation_id, day_id) is expected to pass in place of the constraint on
  // operation_id alone but to fail beside it. The reference's action matters too, so ON DELETE
  // CASCADE is refused.
  const Case cases[] = {
      {"wave one", std::string(kWaveOne), false, true},
      {"wave one asked for the day key", std::string(kWaveOne), true, false},
      {"with the day key", std::string(kWithDay), true, true},
      {"day key not asked for", std::string(kWithDay), false, false},
      {"an extra unique constraint",
       "CREATE TABLE tasks (task_id TEXT PRIMARY KEY NOT NULL, operation_id TEXT NOT NULL UNIQUE "
       "REFERENCES operation_journal(operation_id), day_id TEXT NOT NULL UNIQUE, created_at TEXT "
       "NOT NULL, projection_json TEXT NOT NULL);",
       false, false},
      {"a unique index made beside the table",
       std::string(kWaveOne) + "CREATE UNIQUE INDEX t_day ON tasks(day_id);", false, true},
      {"the operation unique together with the day",
       "CREATE TABLE tasks (task_id TEXT PRIMARY KEY NOT NULL, operation_id TEXT NOT NULL "
       "REFERENCES operation_journal(operation_id), day_id TEXT NOT NULL, created_at TEXT NOT "
       "NULL, projection_json TEXT NOT NULL, UNIQUE (operation_id, day_id));",
       false, true},
      {"the operation unique alone and with the day",
       "CREATE TABLE tasks (task_id TEXT PRIMARY KEY NOT NULL, operation_id TEXT NOT NULL UNIQUE "
       "REFERENCES operation_journal(operation_id), day_id TEXT NOT NULL, created_at TEXT NOT "
       "NULL, projection_json TEXT NOT NULL, UNIQUE (operation_id, day_id));",
       false, false},
      {"the operation not unique",
       "CREATE TABLE tasks (task_id TEXT PRIMARY KEY NOT NULL, operation_id TEXT NOT NULL "
       "REFERENCES operation_journal(operation_id), day_id TEXT NOT NULL, created_at TEXT NOT "
       "NULL, projection_json TEXT NOT NULL);",
       false, false},
      {"the operation unique only through an index made beside the table",
       "CREATE TABLE tasks (task_id TEXT PRIMARY KEY NOT NULL, operation_id TEXT NOT NULL "
       "REFERENCES operation_journal(operation_id), day_id TEXT NOT NULL, created_at TEXT NOT "
       "NULL, projection_json TEXT NOT NULL);"
       "CREATE UNIQUE INDEX t_operation ON tasks(operation_id);",
       false, false},
      {"a cascading key",
       "CREATE TABLE tasks (task_id TEXT PRIMARY KEY NOT NULL, operation_id TEXT NOT NULL UNIQUE "
       "REFERENCES operation_journal(operation_id) ON DELETE CASCADE, day_id TEXT NOT NULL, "
       "created_at TEXT NOT NULL, projection_json TEXT NOT NULL);",
       false, false},
  };
  for (const Case& c : cases) {
    sql::Connection db = fresh(c.sql);
    EXPECT_EQ(validate_task_keys(db, c.day_key).has_value(), c.valid) << c.name;
  }
}

// There are three outcomes: false when neither table exists, true when both do, and Invalid when
// one stands alone, as that is no state to go on from. The tables have a single column a, so the
// answer rests on their names and not on their columns.
TEST(VersionTables, ArePresentTogetherOrNotAtAll) {
  struct Case {
    const char* name;
    const char* tables;
    std::expected<bool, StoreFailure> expected;
  };
  const Case cases[] = {
      {"neither", "", false},
      {"both", "CREATE TABLE task_versions (a); CREATE TABLE task_current (a);", true},
      {"versions without the pointer", "CREATE TABLE task_versions (a);",
       std::unexpected(StoreFailure::Invalid)},
      {"pointer without the versions", "CREATE TABLE task_current (a);",
       std::unexpected(StoreFailure::Invalid)},
  };
  for (const Case& c : cases) {
    sql::Connection db = fresh(c.tables);
    EXPECT_EQ(v4_tables_exist(db), c.expected) << c.name;
  }
}

TEST(ReminderDeliveries, ChecksHoldInEveryStateAndThePhoneChannelArrivesWithItsMigration) {
  // The identifiers are filled up to 36 characters, the length of a UUID in text form. No task
  // with that identifier is stored, and the pending row is still accepted with foreign keys on, so
  // a delivery needs no stored task.
  const std::string row_head = "INSERT INTO reminder_deliveries VALUES ('" + std::string(36, 'd') +
                               "', '" + std::string(36, 't') + "', '2026-01-01T09:00:00.000Z', ";
  const std::string time = "'2026-01-01T09:00:00.000Z'";
  struct Case {
    const char* name;
    // In order: channel, state, number of attempts, next attempt and claim, then the remaining
    // columns. Each refused speech row breaks one rule on these: a pending row lacks its next
    // attempt, an accepted row still holds a claim, or the attempts reach 65.
    std::string values;  // channel onwards
    bool before_phone;
    bool after_phone;
  };
  const Case cases[] = {
      {"pending", "'speech', 'pending', 0, " + time + ", NULL, NULL, NULL, " + time + ", " + time,
       true, true},
      {"pending without next attempt",
       "'speech', 'pending', 0, NULL, NULL, NULL, NULL, " + time + ", " + time, false, false},
      {"accepted keeping its claim",
       "'speech', 'accepted', 1, NULL, '" + std::string(32, 'c') + "', NULL, NULL, " + time + ", " +
           time,
       false, false},
      {"65 attempts", "'speech', 'exhausted', 65, NULL, NULL, NULL, NULL, " + time + ", " + time,
       false, false},
      {"phone push",
       "'phone_push', 'pending', 0, " + time + ", NULL, NULL, NULL, " + time + ", " + time, false,
       true},
  };
  for (const Case& c : cases) {
    // The order of the parts matters: kReminderDeliveriesSql also makes an index on task_versions,
    // so kDayTaskVersionsSql has to run before it.
    sql::Connection v9 =
        fresh(std::string(kDayTaskVersionsSql) + std::string(kReminderDeliveriesSql));
    EXPECT_EQ(!run(v9, row_head + c.values + ")").has_value(), c.before_phone) << c.name;
    sql::Connection v27 =
        fresh(std::string(kDayTaskVersionsSql) + std::string(kReminderDeliveriesSql) +
              std::string(kReminderDeliveryPhonePushSql));
    EXPECT_EQ(!run(v27, row_head + c.values + ")").has_value(), c.after_phone) << c.name;
    EXPECT_TRUE(verify_v27_schema(v27).has_value()) << c.name;
    // Each check accepts one exact schema, not that schema or a later one, so the check for 9 has
    // to refuse a database that has taken the phone channel.
    EXPECT_FALSE(verify_v9_schema(v27).has_value()) << c.name;
  }
}

// Migration 35 makes the due-watch index anew and leaves the queue as it
// was: its check holds the index to that text, and the checks of 9 and 27
// no longer hold on the result.
TEST(ReminderDeliveries, TheRemadeDueWatchIndexIsCheckedByItsOwnText) {
  const std::string v27 = std::string(kDayTaskVersionsSql) + std::string(kReminderDeliveriesSql) +
                          std::string(kReminderDeliveryPhonePushSql);
  const std::string_view v9 = kReminderDeliveriesSql;
  // Cuts the old index definition out of migration 9's own SQL, from its CREATE INDEX to the end
  // of the text, so no second copy has to be kept in step. If the statement is not found, substr
  // throws std::out_of_range instead of yielding a wrong text.
  const std::string earlier_index(v9.substr(v9.find("CREATE INDEX task_versions_due_watch")));
  struct Case {
    const char* name;
    std::string sql;
    bool v27;
    bool v35;
  };
  // The third case goes forward to 35 and then puts the old index back. The check for 27 passes
  // again, which shows that the index is all that separates the two schemas. The extra index on
  // the queue fails both checks, so they cover the queue's objects as well as the due-watch index.
  const Case cases[] = {
      {"through migration 27", v27, true, false},
      {"through migration 35", v27 + std::string(kDueWatchIndexSql), false, true},
      {"migration 9's index made again",
       v27 + std::string(kDueWatchIndexSql) + "DROP INDEX task_versions_due_watch;" + earlier_index,
       true, false},
      {"an extra index on the queue",
       v27 + std::string(kDueWatchIndexSql) +
           "CREATE INDEX reminder_deliveries_by_channel ON reminder_deliveries(channel);",
       false, false},
  };
  for (const Case& c : cases) {
    sql::Connection db = fresh(c.sql);
    EXPECT_EQ(verify_v27_schema(db).has_value(), c.v27) << c.name;
    EXPECT_EQ(verify_v35_schema(db).has_value(), c.v35) << c.name;
    if (!c.v35) {
      EXPECT_EQ(verify_v35_schema(db), std::unexpected(StoreFailure::Invalid)) << c.name;
    }
  }
}

TEST(ReminderDeliveries, TheDueWatchIndexIsCheckedByItsStoredDefinition) {
  // Indexes are listed before the table and by name among themselves. The extra index below is
  // created last, yet reminder_deliveries_by_channel is expected first.
  const std::vector<std::string> queue = {"reminder_deliveries_by_task_due",
                                          "reminder_deliveries_ready", "reminder_deliveries"};
  struct Case {
    const char* name;
    const char* change;
    bool verified;
    bool indexed;                          // the due-watch index is read
    std::vector<std::string> queue_names;  // the queue table's objects, in order
  };
  // The index made otherwise keeps its name but covers task_id, so it is still found by name while
  // verification refuses its definition.
  const Case cases[] = {
      {"as the migration made it", "", true, true, queue},
      {"dropped", "DROP INDEX task_versions_due_watch;", false, false, queue},
      {"made otherwise",
       "DROP INDEX task_versions_due_watch;"
       "CREATE INDEX task_versions_due_watch ON task_versions(task_id);",
       false, true, queue},
      {"an extra index on the queue",
       "CREATE INDEX reminder_deliveries_by_channel ON reminder_deliveries(channel);",
       false,
       true,
       {"reminder_deliveries_by_channel", "reminder_deliveries_by_task_due",
        "reminder_deliveries_ready", "reminder_deliveries"}},
  };
  for (const Case& c : cases) {
    sql::Connection v9 =
        fresh(std::string(kDayTaskVersionsSql) + std::string(kReminderDeliveriesSql));
    // The change itself has to succeed, or the checks below would be judging an unaltered schema.
    ASSERT_FALSE(run(v9, c.change).has_value()) << c.name;
    const auto verified = verify_v9_schema(v9);
    EXPECT_EQ(verified.has_value(), c.verified) << c.name;
    if (!c.verified) {
      EXPECT_EQ(verified, std::unexpected(StoreFailure::Invalid)) << c.name;
    }

    const auto index = due_watch_index_object(v9);
    if (c.indexed) {
      ASSERT_TRUE(index.has_value()) << c.name;
      EXPECT_EQ(index->type, "index") << c.name;
      EXPECT_EQ(index->name, "task_versions_due_watch") << c.name;
      EXPECT_EQ(index->tbl_name, "task_versions") << c.name;
    } else {
      // The lookup reports a missing index as Unavailable, while verify_v9_schema calls the same
      // database Invalid. Callers that tell the two apart depend on this difference.
      EXPECT_EQ(index, std::unexpected(StoreFailure::Unavailable)) << c.name;
    }
    // The primary key's automatic index has no SQL text and is left out.
    const auto objects = schema_objects_for_table(v9, "reminder_deliveries");
    ASSERT_TRUE(objects.has_value()) << c.name;
    std::vector<std::string> names;
    for (const sql::SchemaObject& object : *objects) {
      EXPECT_EQ(object.tbl_name, "reminder_deliveries") << c.name;
      names.push_back(object.name);
    }
    // Compares order as well as content, so a reader that returned the same objects in another
    // sequence would fail.
    EXPECT_EQ(names, c.queue_names) << c.name;
  }
}

}  // namespace
}  // namespace kova::task_schema
