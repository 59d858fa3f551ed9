/*
 * Tests what a store refuses when rows are written, when it is opened and when it is migrated.
 * Table-driven cases put one bad row, page or catalogue entry at a time into a fresh store, or
 * into one put back to its earlier state, so that a refusal can be laid to that one fault. Most
 * opening tests first let admission::open build a good file, damage it through a plain connection
 * or file stream, and then expect the check or a second opening to fail. The journal cases go
 * through one insert helper into two databases, one with triggers and one without, and both must
 * give the same verdict. The runner tests compare the database after a failed run with what it
 * held before.
 */
#include "kova/store/integrity.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kova/sql/transaction.h"
#include "kova/store/admission.h"
#include "kova/store/migration.h"
#include "store_test_support.h"

namespace kova::store {
namespace {

using testing::connect;
using testing::exec;
using testing::must;
using testing::OneProcessor;
using testing::query_int;
using testing::TempDir;

using Text = std::optional<std::string>;

// Thirty-two lower-case hex digits. The near misses below change just the case of some digits or
// the length.
const Text kToken = "0123456789abcdef0123456789abcdef";
const Text kTime = "2026-01-01T08:00:00+00:00";
const Text kJson = "{}";
const Text kNone = std::nullopt;

// The status is spliced in without escaping, so it must hold no quote or backslash.
// confirmation("awaiting") gives {"descriptor":{},"status":"awaiting"}.
Text confirmation(std::string_view status) {
  return "{\"descriptor\":{},\"status\":\"" + std::string(status) + "\"}";
}

// The cases fill this by position, so the order of the fields is part of every case: state,
// confirmation, token, evidence, receipt, projection, then the three times.
struct JournalRow {
  std::string state;
  // These fields share one type, so two values swapped in a case still compile and only change
  // which shape is tested.
  Text confirmation, token, evidence, receipt, projection, claimed, observed, terminal;
};

struct ShapeCase {
  const char* name;
  JournalRow row;
  // The one verdict expected of both the triggers and verify_journal_shapes.
  bool accepted;
};

// The shapes of the journal: every state's allowed shape and the near misses.
const std::vector<ShapeCase>& shape_cases() {
  // A near miss stays close to an allowed shape, so that it tests one rule. "failed evidence
  // without observation" is "failed after observation" with the observed time taken out, and
  // nothing else differs.
  static const std::vector<ShapeCase> cases = {
      {"awaiting",
       {"awaiting_confirmation", confirmation("awaiting"), kNone, kNone, kNone, kNone, kNone, kNone,
        kNone},
       true},
      {"awaiting without confirmation",
       {"awaiting_confirmation", kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
       false},
      {"prepared", {"prepared", kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}, true},
      {"prepared confirmed",
       {"prepared", confirmation("confirmed"), kNone, kNone, kNone, kNone, kNone, kNone, kNone},
       true},
      {"prepared still awaiting",
       {"prepared", confirmation("awaiting"), kNone, kNone, kNone, kNone, kNone, kNone, kNone},
       false},
      {"confirmation without descriptor",
       {"prepared", "{\"status\":\"confirmed\"}", kNone, kNone, kNone, kNone, kNone, kNone, kNone},
       false},
      {"confirmation not JSON",
       {"prepared", "{status", kNone, kNone, kNone, kNone, kNone, kNone, kNone},
       false},
      {"confirmation an array",
       {"prepared", "[1]", kNone, kNone, kNone, kNone, kNone, kNone, kNone},
       false},
      {"prepared with a token",
       {"prepared", kNone, kToken, kNone, kNone, kNone, kNone, kNone, kNone},
       false},
      {"claimed", {"claimed", kNone, kToken, kNone, kNone, kNone, kTime, kNone, kNone}, true},
      {"claimed upper-case token",
       {"claimed", kNone, "0123456789ABCDEF0123456789abcdef", kNone, kNone, kNone, kTime, kNone,
        kNone},
       false},
      {"claimed short token",
       {"claimed", kNone, "0123456789abcdef", kNone, kNone, kNone, kTime, kNone, kNone},
       false},
      {"claimed without time",
       {"claimed", kNone, kToken, kNone, kNone, kNone, kNone, kNone, kNone},
       false},
      {"observed", {"observed", kNone, kToken, kJson, kNone, kNone, kTime, kTime, kNone}, true},
      {"observed without evidence",
       {"observed", kNone, kToken, kNone, kNone, kNone, kTime, kTime, kNone},
       false},
      {"succeeded",
       {"succeeded", confirmation("confirmed"), kToken, kJson, kJson, kJson, kTime, kTime, kTime},
       true},
      {"succeeded without projection",
       {"succeeded", kNone, kToken, kJson, kJson, kNone, kTime, kTime, kTime},
       false},
      {"failed after claim",
       {"failed", kNone, kToken, kNone, kJson, kNone, kTime, kNone, kTime},
       true},
      {"failed after observation",
       {"failed", kNone, kToken, kJson, kJson, kNone, kTime, kTime, kTime},
       true},
      {"failed evidence without observation",
       {"failed", kNone, kToken, kJson, kJson, kNone, kTime, kNone, kTime},
       false},
      {"failed cancelled, never claimed",
       {"failed", confirmation("cancelled"), kNone, kNone, kJson, kNone, kNone, kNone, kTime},
       true},
      {"failed expired, never claimed",
       {"failed", confirmation("expired"), kNone, kNone, kJson, kNone, kNone, kNone, kTime},
       true},
      {"failed never claimed, confirmed",
       {"failed", confirmation("confirmed"), kNone, kNone, kJson, kNone, kNone, kNone, kTime},
       false},
      {"unknown", {"unknown", kNone, kToken, kNone, kJson, kNone, kTime, kNone, kTime}, true},
      {"unknown without receipt",
       {"unknown", kNone, kToken, kNone, kNone, kNone, kTime, kNone, kTime},
       false},
  };
  return cases;
}

// Writes one row, and hands back the error of whichever step fails: prepare, bind or execute. The
// number n makes the row's key, so rows that go into the same database need different numbers.
std::expected<std::int64_t, sql::SqlError> insert(sql::Connection& db, const JournalRow& row,
                                                  int n) {
  // ?1 fills both operation_id and intent_id, and the plan and effect are fixed as '{}', so ten
  // bound values fill thirteen columns. With n = 3 both ids are "op-3".
  auto statement = db.prepare(
      "INSERT INTO operation_journal (operation_id, intent_id, plan_json, effect_json, state, "
      "confirmation_json, claim_token, evidence_json, receipt_json, projection_json, claimed_at, "
      "observed_at, terminal_at) VALUES (?1, ?1, '{}', '{}', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  if (!statement) return std::unexpected(statement.error());
  if (auto b = statement->bind("op-" + std::to_string(n), row.state, row.confirmation, row.token,
                               row.evidence, row.receipt, row.projection, row.claimed, row.observed,
                               row.terminal);
      !b) {
    return std::unexpected(b.error());
  }
  return statement->execute();
}

// The triggers refuse exactly the rows that the start-up query refuses, so a
// row written before the triggers existed is held to the same rules.
TEST(JournalShapes, TriggersAndTheStartupCheckAgree) {
  TempDir dir;
  const std::string path = dir.file("kova.sqlite3");
  { must(admission::open(path)); }
  sql::Connection store = connect(path);
  int n = 0;
  for (const ShapeCase& c : shape_cases()) {
    // Counted for refused rows too, so no case can fail merely because an earlier one used its
    // key.
    ++n;
    const auto written = insert(store, c.row, n);
    EXPECT_EQ(written.has_value(), c.accepted) << c.name;
    if (!written) {
      // The kind of error matters: a write that failed for another reason, such as a busy
      // database, must not count as a refusal by the triggers.
      EXPECT_EQ(sql::map_sqlite_error(written.error()), StoreFailure::Invalid) << c.name;
    }

    // The same row in a journal without triggers, as an old program wrote it.
    sql::Connection old = must(sql::Connection::open_in_memory());
    exec(old, catalogue()[0].sql);
    // SQLite drops a table's triggers along with the table. The table made next has no checks on
    // the shape, so it takes the refused shapes as well.
    exec(old, "DROP TABLE operation_journal;");
    exec(old,
         "CREATE TABLE operation_journal (operation_id TEXT PRIMARY KEY, intent_id TEXT, "
         "plan_json TEXT, effect_json TEXT, state TEXT, confirmation_json TEXT, claim_token "
         "TEXT, evidence_json TEXT, receipt_json TEXT, projection_json TEXT, claimed_at TEXT, "
         "observed_at TEXT, terminal_at TEXT);");
    // This insert must succeed even for a shape that is not accepted, or the start-up check would
    // have no row to judge.
    must(insert(old, c.row, n));
    EXPECT_EQ(verify_journal_shapes(old).has_value(), c.accepted) << c.name;
  }
  // An empty journal passes; a journal with rows needs the record reader.
  sql::Connection empty = must(sql::Connection::open_in_memory());
  exec(empty,
       "CREATE TABLE operation_journal (operation_id, intent_id, plan_json, effect_json, "
       "state, confirmation_json, claim_token, evidence_json, receipt_json, "
       "projection_json, claimed_at, observed_at, terminal_at);");
  EXPECT_TRUE(verify_journal_shapes(empty).has_value());
  // The rows that the triggers let into this store have allowed shapes, but their plan and effect
  // are just '{}'. A good shape does not show that a row can be read as a record.
  EXPECT_EQ(verify_operation_records(store, DecoderMode::Current),
            std::unexpected(StoreFailure::Invalid));
}

TEST(StartupChecks, QuickCheckRefusesADanglingForeignKey) {
  TempDir dir;
  const std::string path = dir.file("kova.sqlite3");
  { must(admission::open(path)); }
  {
    sql::Connection db = must(sql::Connection::open(path));
    // Enforcement is switched off for this connection only. With it on, SQLite would refuse the
    // dangling row at the insert and leave nothing for the quick check to find.
    exec(db,
         "PRAGMA foreign_keys = OFF;"
         "INSERT INTO workflow_runs VALUES ('r0000000-0000-4000-8000-000000000000', "
         "'d0000000-0000-4000-8000-000000000000', 1, 1, 'ready', '{}', "
         "'2026-01-01T08:00:00.000Z', '2026-01-01T08:00:00.000Z');"
         "INSERT INTO workflow_waits VALUES ('x0000000-0000-4000-8000-000000000000', 'time', "
         "'2026-01-01T08:00:00.000Z');");
    EXPECT_EQ(startup_quick_check(db), std::unexpected(StoreFailure::Invalid));
  }
  // The same damage seen from outside: the check's Invalid comes out of admission as Rejected.
  EXPECT_EQ(admission::open(path).error(), AdmissionError::Rejected);
}

// The pass leaves the sync heads' and outbox's keys to the sync log's check,
// which must refuse a row naming no change as the key check would.
TEST(StartupChecks, ASyncRowNamingNoChangeIsRefusedAtOpening) {
  const std::string no_change = "0f000000-0000-4000-8000-000000000009";
  // The first two rows name a well-formed id that no change in the new store has; the last names
  // something that is not an id at all.
  const std::string rows[] = {
      "INSERT INTO sync_heads VALUES ('note:0e000000-0000-4000-8000-000000000003', '" +
          no_change + "');",
      "INSERT INTO sync_outbox VALUES ('" + no_change + "');",
      "INSERT INTO sync_outbox VALUES ('not a change');",
  };
  for (const std::string& row : rows) {
    // Each row gets its own file, so a refusal cannot come from the row before it.
    TempDir dir;
    const std::string path = dir.file("kova.sqlite3");
    { must(admission::open(path)); }
    {
      sql::Connection db = must(sql::Connection::open(path));
      exec(db, "PRAGMA foreign_keys = OFF;" + row);
      EXPECT_EQ(startup_checks(db), std::unexpected(StoreFailure::Invalid)) << row;
    }
    EXPECT_EQ(admission::open(path).error(), AdmissionError::Rejected) << row;
    // And on one processor, where the pass runs on one thread.
    const OneProcessor pinned;
    EXPECT_EQ(admission::open(path).error(), AdmissionError::Rejected) << row;
  }
}

// The quick check reads the file through the second connection's map of
// it: a damaged page is refused at opening, a page of a table or index that
// no other check reads among them, on one thread or two.
TEST(StartupChecks, ADamagedPageIsRefusedAtOpening) {
  struct Case {
    const char* object;
  };
  const Case cases[] = {
      {"context_observations_by_grant"},  // an index no other check reads
      {"context_observations"},           // a table no other check reads
      {"operation_journal"},
  };
  TempDir dir;
  const std::string good = dir.file("good.sqlite3");
  { must(admission::open(good)); }
  for (const Case& c : cases) {
    const std::string path = dir.file(std::string("damaged-") + c.object);
    // Each case damages its own copy, so only one object is broken in the file being opened.
    std::filesystem::copy_file(good, path);
    std::int64_t page = 0;
    std::int64_t page_size = 0;
    {
      sql::Connection db = connect(path);
      // An object's root page is in use even when the object holds no rows, so a new store already
      // has a page to damage.
      page = query_int(
          db, "SELECT rootpage FROM sqlite_schema WHERE name = '" + std::string(c.object) + "'");
      page_size = query_int(db, "PRAGMA page_size");
    }
    // Page 1 holds the database header and the schema's root. Overwriting it would test a broken
    // header and not a broken object.
    ASSERT_GT(page, 1) << c.object;
    {
      // Opening for both reading and writing keeps the file's contents; opening for output alone
      // would empty it.
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      // SQLite numbers pages from 1, so page 5 of a file with 4096-byte pages starts at byte
      // 16384.
      file.seekp((page - 1) * page_size);
      // Exactly one page is filled, so the neighbouring pages and the file's length stay as they
      // were. No SQLite b-tree page starts with the byte 0x5a.
      const std::string garbage(static_cast<std::size_t>(page_size), '\x5a');
      file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    for (const bool alone : {false, true}) {
      const OneProcessor pinned(alone);
      const auto opened = admission::open(path);
      // error() may be read only from a result that holds no value, so the test stops here if the
      // file was opened.
      ASSERT_FALSE(opened.has_value()) << c.object << alone;
      EXPECT_EQ(opened.error(), AdmissionError::Rejected) << c.object << alone;
    }
  }
}

// A domain whose check is not built yet refuses rows it cannot vouch for.
TEST(StartupChecks, UnbuiltDomainChecksPassOnlyEmptyTables) {
  const std::string work = std::string(36, 'w');
  const std::string project = std::string(36, 'p');
  const std::vector<std::pair<std::string, std::string>> table = {
      {"a project",
       "INSERT INTO projects (project_id, create_operation_id, created_at, "
       "projection_json) VALUES ('p', 'op', 't', '{}');"},
      {"a memory episode", "INSERT INTO memory_episodes VALUES ('e', 'op', 't', 't', '{}');"},
      {"a person", "INSERT INTO person_records VALUES ('p', 'op', 't', '{}');"},
      {"a work head", "INSERT INTO work_heads (work_id, revision, body, operation_id) VALUES ('" +
                          work + "', 1, '{}', 'op');"},
      {"an automation draft", "INSERT INTO automation_drafts VALUES ('" + std::string(36, 'd') +
                                  "', '" + std::string(36, 'o') + "', '" + project +
                                  "', 'skill', 1, 1, '2026-01-01T08:00:00.000Z', '{}');"},
      {"a sync change", "INSERT INTO sync_changes VALUES ('" + std::string(36, 'c') +
                            "', 'task:x', 'a', '{}', 'op');"},
  };
  TempDir dir;
  const std::string path = dir.file("kova.sqlite3");
  { must(admission::open(path)); }
  sql::Connection db = connect(path);
  exec(db, "PRAGMA foreign_keys = OFF;");
  for (const auto& [name, rows] : table) {
    // The check runs on the connection that wrote the row, so it sees the row before any commit.
    // Rolling back then leaves the tables empty for the next domain.
    auto transaction = must(sql::Transaction::begin(db, sql::TransactionKind::Immediate));
    exec(db, rows);
    // Only the domain checks: the journal is empty, so the row is an orphan
    // that the quick check would refuse as well.
    EXPECT_EQ(startup_semantic_checks(db), std::unexpected(StoreFailure::Invalid)) << name;
    must(transaction.rollback());
  }
  // With every row rolled back the same check passes, so the refusals above came from the rows and
  // not from the store itself.
  EXPECT_TRUE(startup_semantic_checks(db).has_value());
}

// A schema hook that fails whatever the database holds.
std::expected<void, StoreFailure> refuse(Connection&, const MigrationContext&) {
  return std::unexpected(StoreFailure::Invalid);
}

// A failure anywhere in a run leaves the file at its starting version with
// its starting rows: a failing hook, or a COMMIT that does not go through.
TEST(Runner, AFailedRunChangesNothing) {
  struct Case {
    const char* name;
    bool fail_hook;
  };
  const Case cases[] = {{"a hook of migration 17 fails", true}, {"COMMIT fails", false}};
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.file("kova.sqlite3");
    // Starting at version 12 puts migrations 13 to 16 ahead of the failing one, so the run has
    // earlier steps to undo as well.
    testing::build_store_at(path, 12);
    const std::string before = testing::dump_file(path);
    // A copy, so that the changed hook does not reach the shared catalogue.
    std::vector<Migration> migrations(catalogue().begin(), catalogue().end());
    sql::Connection db = connect(path);
    if (c.fail_hook) {
      // Versions count from 1 and the vector from 0, so index 16 is migration 17.
      migrations[16].verify_schema = refuse;
    } else {
      // The hook's false refuses the commit, so this run fails only at its very end, after the
      // migrations themselves have gone through.
      db.set_commit_hook([] { return false; });
    }
    const auto run = run_migrations(db, migrations);
    ASSERT_FALSE(run.has_value()) << c.name;
    // A transaction left open would keep its lock and draw the connection's next statements into
    // the abandoned run.
    EXPECT_FALSE(db.in_transaction()) << c.name;
    EXPECT_EQ(testing::dump_file(path), before) << c.name;
  }
}

TEST(Runner, RefusesCatalogueMistakesBeforeTouchingTheFile) {
  std::vector<Migration> gap(catalogue().begin(), catalogue().end());
  // Index 4 is version 5, so the versions now read 4, 7, 6.
  gap[4].version = 7;
  std::vector<Migration> repeated(catalogue().begin(), catalogue().end());
  // Migration 10 now bears the name of migration 9, while the version numbers stay in order.
  repeated[9].name = repeated[8].name;
  std::vector<Migration> empty_sql(catalogue().begin(), catalogue().end());
  empty_sql[2].sql = "";
  for (const auto* migrations : {&gap, &repeated, &empty_sql}) {
    sql::Connection db = must(sql::Connection::open_in_memory());
    EXPECT_EQ(run_migrations(db, *migrations), std::unexpected(StoreFailure::Invalid));
    // The entries before each mistake are sound: four of them come before the gap. A count of zero
    // shows that none of them ran, so the whole list is judged before the first migration starts.
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM sqlite_schema"), 0);
  }
}

}  // namespace
}  // namespace kova::store
