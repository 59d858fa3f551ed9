// The proofs of the task tables on a store that has taken one task through
// every day-task capability: the migration checks of the version tables, the
// proof of one operation's version, and the reads of a damaged store.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "day_test_support.h"
#include "kova/store/integrity.h"
#include "kova/store/migration.h"
#include "kova/store/sync.h"
#include "kova/task_schema/schema.h"
#include "kova/task_storage/checks.h"
#include "kova/task_storage/proofs.h"

namespace kova::store::testing {
namespace {

// The failure of a result; none for a success.
template <class T>
std::optional<StoreFailure> failure(const std::expected<T, StoreFailure>& result) {
  if (result) return std::nullopt;
  return result.error();
}

// A store file holding the six operations of every_capability().
class DayChecks : public ::testing::Test {
 protected:
  void SetUp() override { run_every_capability(store_); }

  sql::Connection raw() { return must(sql::Connection::open(path_)); }
  DayStore& store() { return store_; }
  const std::string& path() const { return path_; }

  // The prepared effect and day evidence of the n-th operation.
  std::pair<contracts::PreparedEffect, cd::Evidence> operation(std::uint32_t n) {
    const auto record = store_.handle().lookup(engine::ByOperation{other_id(kOperation, n)});
    if (!record || !*record || !(*record)->evidence) throw std::runtime_error("no evidence");
    return {(*record)->prepared, (*(*record)->evidence->as<cd::Evidence>())};
  }

 private:
  TempDir dir_;
  std::string path_ = dir_.file("kova.sqlite3");
  DayStore store_{path_};
};

TEST_F(DayChecks, TheVersionTablesPassTheMigrationChecks) {
  store().with_connection([](sql::Connection& db) {
    EXPECT_TRUE(task_schema::verify_v4_schema(db).has_value());
    EXPECT_TRUE(task_storage::verify_v4_data(db).has_value());
  });
}

TEST_F(DayChecks, ColumnsMustMatchInNumberNameAndOrder) {
  struct Case {
    std::vector<std::string_view> names;
    bool accepted;
  };
  const Case cases[] = {
      {{"task_id", "task_revision"}, true},
      {{"task_revision", "task_id"}, false},
      {{"task_id"}, false},
      {{"task_id", "task_revision", "day_id"}, false},
      {{"task_id", "revision"}, false},
  };
  store().with_connection([&](sql::Connection& db) {
    for (const Case& c : cases) {
      const auto checked = task_schema::expect_columns(db, "task_current", c.names);
      EXPECT_EQ(checked.has_value(), c.accepted) << c.names.size();
    }
  });
}

TEST_F(DayChecks, TheSchemaCheckNeedsEveryTrigger) {
  sql::Connection db = raw();
  exec(db, "DROP TRIGGER task_current_no_delete");
  EXPECT_EQ(failure(task_schema::verify_v4_schema(db)), StoreFailure::Invalid);
}

TEST_F(DayChecks, ALegacyRowThatDiffersFromItsVersionFailsTheGraph) {
  sql::Connection db = raw();
  exec(db, "UPDATE tasks SET projection_json = replace(projection_json, 'Молоко', 'Соль')");
  EXPECT_EQ(failure(task_storage::verify_v4_data(db)), StoreFailure::Invalid);
}

// A task's versions must run from revision 0 to its pointer, one each. The
// legacy row is made the pointer's version again, so that only the chain
// can be wrong.
TEST_F(DayChecks, AChainThatDoesNotEndAtItsPointerFailsTheGraph) {
  struct Case {
    const char* name;
    const char* damage;
    bool refused;
  };
  const Case cases[] = {
      {"untouched", "", false},
      {"the pointer one revision back",
       "DROP TRIGGER task_current_monotonic_update; "
       "UPDATE task_current SET task_revision = task_revision - 1;",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sql::Connection db = raw();
    exec(db, "SAVEPOINT damage");
    exec(db, c.damage);
    exec(db,
         "UPDATE tasks SET projection_json = (SELECT v.projection_json FROM task_versions AS v "
         "JOIN task_current AS c ON c.task_id = v.task_id AND c.task_revision = v.task_revision "
         "WHERE v.task_id = tasks.task_id)");
    EXPECT_EQ(failure(task_storage::verify_task_version_graph(db)),
              c.refused ? std::optional(StoreFailure::Invalid) : std::nullopt);
    exec(db, "ROLLBACK TO damage; RELEASE damage");
  }
}

// The catalogue holds no task check of its own: migration 4's data hook
// reaches the version graph and the proofs through the registered tasks
// module, and a later migration adds none.
TEST_F(DayChecks, MigrationFourChecksTheTaskDataThroughTheTasksModule) {
  const MigrationContext at_four{4, 4, StoreKind::Managed};
  const Migration& four = catalogue()[3];
  ASSERT_EQ(four.name, "day_task_versions");
  {
    sql::Connection db = raw();
    EXPECT_TRUE(four.verify_data(db, at_four).has_value());
  }
  sql::Connection db = raw();
  exec(db, "UPDATE tasks SET projection_json = replace(projection_json, 'Молоко', 'Соль')");
  EXPECT_EQ(failure(four.verify_data(db, at_four)), StoreFailure::Invalid);
  EXPECT_EQ(failure(verify_domain_data(db, 4)), StoreFailure::Invalid);
  EXPECT_TRUE(verify_domain_data(db, 5).has_value());
}

TEST_F(DayChecks, ASucceededProjectionOtherThanItsProofFailsTheProofs) {
  sql::Connection db = raw();
  const std::string first = other_id(kOperation, 1).to_string();
  ASSERT_EQ(query_int(db,
                      "SELECT instr(projection_json, '\"dayRevision\":1') > 0 FROM "
                      "operation_journal WHERE operation_id = '" +
                          first + "'"),
            1);
  exec(db,
       "UPDATE operation_journal SET projection_json = replace(projection_json, "
       "'\"dayRevision\":1', '\"dayRevision\":2') WHERE operation_id = '" +
           first + "'");
  EXPECT_TRUE(task_storage::verify_task_version_graph(db).has_value());
  EXPECT_EQ(failure(task_storage::verify_strict_day_proofs(db)), StoreFailure::Invalid);
}

// Which journal rows are proved is told by the evidence's kind as the
// legacy records read it: of a repeated "kind" key the last one counts.
TEST_F(DayChecks, TheProofsGoByTheEvidenceKindOfTheLegacyReader) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    bool refused;
  };
  const Case cases[] = {
      {"nothing changed", "{", "{", false},
      {"a proved kind behind a skipped one", "{\"kind\":\"dayTaskCreated\"",
       "{\"kind\":\"dayTaskEdit\",\"kind\":\"dayTaskCreated\"", true},
      {"evidence that is no JSON", "{", "x{", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string copy = dir.file("copy.sqlite3");
    {
      sql::Connection db = raw();
      exec(db, "VACUUM INTO '" + copy + "'");
    }
    sql::Connection db = must(sql::Connection::open(copy));
    const std::string first = other_id(kOperation, 1).to_string();
    ASSERT_EQ(query_int(db,
                        "SELECT instr(evidence_json, '{\"kind\":\"dayTaskCreated\"') FROM "
                        "operation_journal WHERE operation_id = '" +
                            first + "'"),
              1);
    sql::Statement edit = must(db.prepare(
        "UPDATE operation_journal SET evidence_json = ?2 || substr(evidence_json, length(?1) + 1) "
        "WHERE operation_id = ?3"));
    ASSERT_TRUE(edit.bind(std::string(c.from), std::string(c.to), first).has_value());
    ASSERT_TRUE(edit.execute().has_value());
    EXPECT_EQ(failure(task_storage::verify_strict_day_proofs(db)),
              c.refused ? std::optional(StoreFailure::Invalid) : std::nullopt);
  }
}

TEST_F(DayChecks, AnOperationIsProvedAgainstItsVersionAndTheDay) {
  auto [created_effect, created] = operation(1);
  auto [due_effect, due_set] = operation(2);
  sql::Connection db = raw();
  // The day has moved on to revision 6 since; that still proves both.
  EXPECT_TRUE(task_storage::verify_immutable_operation_version(db, created_effect, created));
  EXPECT_TRUE(task_storage::verify_immutable_operation_version(db, due_effect, due_set));

  // A "before" that was never written does not prove the mutation.
  cd::Evidence unwritten = due_set;
  std::get<cd::Evidence::kDueSet>(unwritten.v).before.task_revision = 7;
  const auto refused = task_storage::verify_immutable_operation_version(db, due_effect, unwritten);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(task_storage::is_mismatch(refused.error()));

  // Another operation's evidence names a version this one did not write.
  const auto crossed = task_storage::verify_immutable_operation_version(db, due_effect, created);
  ASSERT_FALSE(crossed.has_value());
  EXPECT_TRUE(task_storage::is_mismatch(crossed.error()));

  // A day behind the evidence's revision does not prove it.
  exec(db, "UPDATE day_projections SET revision = 1");
  EXPECT_TRUE(task_storage::verify_immutable_operation_version(db, created_effect, created));
  const auto behind = task_storage::verify_immutable_operation_version(db, due_effect, due_set);
  ASSERT_FALSE(behind.has_value());
  EXPECT_TRUE(task_storage::is_mismatch(behind.error()));
}

// Under a scan of the versions each question gets the answer the search
// gives: asked in operation order, again, out of order, outside the scan's
// range, with another operation's evidence, and with a version missing.
TEST_F(DayChecks, AScanOfTheVersionsAnswersAsTheSearchDoes) {
  std::vector<std::pair<contracts::PreparedEffect, cd::Evidence>> operations;
  for (std::uint32_t n = 1; n <= 6; ++n) operations.push_back(operation(n));
  std::ranges::sort(operations, {},
                    [](const auto& operation) { return operation.first.operation_id.to_string(); });
  const auto key = [&](std::size_t index) {
    return operations[index].first.operation_id.to_string();
  };
  sql::Connection db = raw();
  // Operation `asked`'s effect with operation `evidence`'s evidence.
  struct Question {
    std::size_t asked;
    std::size_t evidence;
  };
  const auto answer = [&](const Question& q) {
    const auto proved = task_storage::verify_immutable_operation_version(
        db, operations[q.asked].first, operations[q.evidence].second);
    if (proved) return std::string("proved");
    if (task_storage::is_mismatch(proved.error())) return std::string("mismatch");
    return "failure " + std::to_string(static_cast<int>(std::get<StoreFailure>(proved.error())));
  };
  struct Case {
    const char* name;
    std::optional<std::size_t> from;
    std::optional<std::size_t> to;
    std::vector<Question> questions;
  };
  const Case cases[] = {
      {"in order", std::nullopt, std::nullopt, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},
      {"again and back", std::nullopt, std::nullopt, {{2, 2}, {2, 2}, {4, 4}, {1, 1}, {5, 5}}},
      {"crossed evidence", std::nullopt, std::nullopt, {{0, 1}, {1, 1}, {3, 2}, {3, 3}, {5, 4}}},
      {"a middle part", 2, 4, {{0, 0}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {1, 1}}},
      {"a first part", std::nullopt, 3, {{1, 1}, {2, 2}, {3, 3}, {0, 0}}},
      {"a last part", 3, std::nullopt, {{2, 2}, {4, 4}, {5, 5}, {3, 3}}},
      {"none asked", std::nullopt, std::nullopt, {}},
      {"none asked of a part", 2, 4, {}},
  };
  // The days' revisions a scan reads are its own, those read once for every
  // scan on its connection, or its own beside those another connection read
  // once, which sees the days as committed and must not stand in for them.
  sql::Connection other = raw();
  enum class Days { Own, OnceForAll, AnotherConnections };
  const auto ask_all = [&](const char* store) {
    for (const Days days : {Days::Own, Days::OnceForAll, Days::AnotherConnections}) {
      std::optional<task_storage::DayRevisionsOnce> once;
      if (days == Days::OnceForAll) once.emplace(db);
      if (days == Days::AnotherConnections) {
        once.emplace(other);
        const task_storage::VersionScan scan(other, std::nullopt, std::nullopt);
        (void)task_storage::verify_immutable_operation_version(other, operations[0].first,
                                                               operations[0].second);
      }
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + store + ", days " +
                     std::to_string(static_cast<int>(days)));
        std::vector<std::string> searched;
        for (const Question& q : c.questions) searched.push_back(answer(q));
        const auto from = c.from ? std::optional<std::string>(key(*c.from)) : std::nullopt;
        const auto to = c.to ? std::optional<std::string>(key(*c.to)) : std::nullopt;
        task_storage::VersionScan scan(db, from, to);
        for (std::size_t index = 0; index < c.questions.size(); ++index) {
          EXPECT_EQ(answer(c.questions[index]), searched[index]) << "question " << index;
        }
        // A part that asked about none of its versions looks them all up.
        if (c.questions.empty()) {
          EXPECT_EQ(failure(scan.finish(db, from, to)),
                    failure(task_storage::verify_version_operations_between(db, from, to)));
        }
      }
    }
  };
  ask_all("every version");
  // The scan reads the days' revisions once; a day's row that is behind,
  // missing, keyed otherwise than by a text or holding no integer answers
  // as the search's reading of it does.
  const std::string days[] = {
      "UPDATE day_projections SET revision = 1",
      "UPDATE day_projections SET revision = 'six'",
      "UPDATE day_projections SET day_id = CAST(day_id AS BLOB)",
      "INSERT INTO day_projections VALUES (CAST('2026-01-02' AS BLOB), 9)",
      "DELETE FROM day_projections",
  };
  for (const std::string& day : days) {
    exec(db, "SAVEPOINT day; PRAGMA defer_foreign_keys = ON;" + day);
    ask_all(day.c_str());
    exec(db, "ROLLBACK TO day; RELEASE day");
  }
  exec(db,
       "PRAGMA foreign_keys = OFF; DROP TRIGGER task_versions_immutable_delete; "
       "DELETE FROM task_versions WHERE operation_id = '" +
           key(3) + "'");
  ask_all("the fourth version missing");
  EXPECT_EQ(answer({3, 3}), "mismatch");
}

// The start-up check of the days' chains walks the versions in their key's
// order beside the days' revisions; a chain that is short, long, gapped,
// shifted or split, a day without versions, and keys or revisions of other
// types answer as SQLite's grouping and join of the tables do.
TEST_F(DayChecks, TheDaysChainsAnswerAsTheQueryDoes) {
  sql::Connection db = raw();
  constexpr std::string_view kOtherDay =
      "INSERT INTO task_versions VALUES ('a', 0, 1, 'op-a', '2025-02-01', 'c', 'u', '{}'), "
      "('b', 0, 2, 'op-b', '2025-02-01', 'c', 'u', '{}');";
  const auto other_day = [&](std::string_view revision) {
    return std::string(kOtherDay) + "INSERT INTO day_projections VALUES ('2025-02-01', " +
           std::string(revision) + ");";
  };
  struct Case {
    std::string tamper;
    bool broken;
  };
  const Case cases[] = {
      {"", false},
      {other_day("2"), false},
      {other_day("3"), true},
      {other_day("1"), true},
      {std::string(kOtherDay), false},
      {"INSERT INTO day_projections VALUES ('2030-01-01', 0)", false},
      {"INSERT INTO day_projections VALUES ('2030-01-01', 1)", true},
      {"INSERT INTO day_projections VALUES ('0000-01-01', 1)", true},
      {"INSERT INTO task_versions VALUES ('c', 0, 1, 'op-c', '2030-01-01', 'c', 'u', '{}');"
       "INSERT INTO day_projections VALUES ('2030-01-01', 1)",
       false},
      {"INSERT INTO task_versions VALUES ('c', 0, 3, 'op-c', '2030-01-01', 'c', 'u', '{}');"
       "INSERT INTO day_projections VALUES ('2030-01-01', 1)",
       true},
      {"UPDATE day_projections SET revision = revision + 1", true},
      {"UPDATE day_projections SET revision = 0", true},
      {"UPDATE task_versions SET day_revision = day_revision + 10 WHERE day_revision = 6", true},
      {"UPDATE task_versions SET day_revision = day_revision + 100", true},
      {"UPDATE task_versions SET day_id = '2025-03-02' WHERE day_revision = 6", true},
      {"UPDATE task_versions SET day_id = '2025-03-02' WHERE day_revision = 1", true},
      {"UPDATE task_versions SET day_revision = 6.5 WHERE day_revision = 6", true},
      {"UPDATE task_versions SET day_revision = 6.0 WHERE day_revision = 6", false},
      {"UPDATE task_versions SET day_id = CAST(day_id AS BLOB) WHERE day_revision = 6", true},
      {"INSERT INTO task_versions VALUES ('c', 0, 1, 'op-c', CAST(x'FF' AS TEXT), 'c', 'u', '{}')",
       false},
      {"UPDATE day_projections SET revision = 'six'", true},
      {"UPDATE day_projections SET day_id = CAST(day_id AS BLOB)", true},
      {"DELETE FROM day_projections", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tamper);
    exec(db,
         "SAVEPOINT days; PRAGMA defer_foreign_keys = ON; "
         "DROP TRIGGER task_versions_immutable_update; " +
             c.tamper);
    // The rule in SQLite's own terms.
    EXPECT_EQ(query_int(db,
                        "SELECT EXISTS (SELECT 1 FROM day_projections AS day LEFT JOIN (SELECT "
                        "day_id, count(*) AS n, min(day_revision) AS lo, max(day_revision) AS hi, "
                        "count(DISTINCT day_revision) AS k FROM task_versions GROUP BY day_id) AS "
                        "chain ON chain.day_id = day.day_id WHERE day.revision IS NOT "
                        "coalesce(chain.n, 0) OR coalesce(chain.hi, 0) IS NOT day.revision OR "
                        "(day.revision > 0 AND (chain.lo IS NOT 1 OR chain.k IS NOT "
                        "day.revision)))") != 0,
              c.broken);
    const std::optional<StoreFailure> expected =
        c.broken ? std::optional<StoreFailure>(StoreFailure::Invalid) : std::nullopt;
    EXPECT_EQ(failure(task_storage::check_startup_tables(db)), expected);
    {
      const task_storage::DayRevisionsOnce once(db);
      EXPECT_EQ(failure(task_storage::check_startup_tables(db)), expected) << "days read once";
    }
    exec(db, "ROLLBACK TO days; RELEASE days");
  }
}

// The start-up check of the current tasks' pointers walks them beside the
// versions' keys, both in their order; a pointer before, between or after
// every version's, one to an older version, and keys or revisions of other
// types answer as SQLite's join of the tables does.
TEST_F(DayChecks, TheCurrentTasksPointersAnswerAsTheQueryDoes) {
  sql::Connection db = raw();
  const auto version_of = [](std::string_view task, std::string_view revision) {
    return "INSERT INTO task_versions VALUES ('" + std::string(task) + "', " +
           std::string(revision) + ", 1, 'op-" + std::string(task) +
           "', '2030-01-01', 'c', 'u', '{}'); INSERT INTO day_projections VALUES ('2030-01-01', "
           "1);";
  };
  const std::string current = query_text(db, "SELECT task_id FROM task_current");
  struct Case {
    std::string tamper;
    bool dangling;
  };
  const Case cases[] = {
      {"", false},
      {"UPDATE task_current SET task_revision = 9", true},
      {"UPDATE task_current SET task_revision = 2", false},
      {version_of("0", "0") + "INSERT INTO task_current VALUES ('0', 0)", false},
      {version_of("zz", "0") + "INSERT INTO task_current VALUES ('zz', 0)", false},
      {version_of("zz", "0") + "INSERT INTO task_current VALUES ('zz', 1)", true},
      {version_of("zz", "1") + "INSERT INTO task_current VALUES ('zz', 0)", true},
      {version_of("zz", "0"), false},
      {"INSERT INTO task_current VALUES ('0', 0)", true},
      {"INSERT INTO task_current VALUES ('zz', 0)", true},
      {"INSERT INTO task_current VALUES ('" + current.substr(0, 8) + "', 0)", true},
      {version_of("zz", "2.5") + "INSERT INTO task_current VALUES ('zz', 2.5)", false},
      {"UPDATE task_current SET task_revision = 'five'", true},
      {"UPDATE task_current SET task_id = CAST(task_id AS BLOB)", true},
      {"UPDATE task_versions SET task_id = CAST(task_id AS BLOB) WHERE task_revision = 0", false},
      {"UPDATE task_versions SET task_id = CAST(task_id AS BLOB)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tamper);
    exec(
        db,
        "SAVEPOINT pointers; PRAGMA defer_foreign_keys = ON; PRAGMA ignore_check_constraints = ON; "
        "DROP TRIGGER task_versions_immutable_update; DROP TRIGGER "
        "task_current_monotonic_update; " +
            c.tamper);
    // The rule in SQLite's own terms.
    EXPECT_EQ(query_int(db,
                        "SELECT EXISTS (SELECT 1 FROM task_current AS current LEFT JOIN "
                        "task_versions AS version ON version.task_id = current.task_id AND "
                        "version.task_revision = current.task_revision WHERE version.task_id IS "
                        "NULL)") != 0,
              c.dangling);
    EXPECT_EQ(failure(task_storage::check_startup_tables(db)),
              c.dangling ? std::optional<StoreFailure>(StoreFailure::Invalid) : std::nullopt);
    exec(db, "ROLLBACK TO pointers; RELEASE pointers; PRAGMA ignore_check_constraints = OFF");
  }
}

// The start-up check of the version tables refuses a version whose
// operation key is not a text, wherever the key stands, as SQLite's test of
// every key's type does.
TEST_F(DayChecks, AVersionKeyThatIsNotATextIsRefused) {
  sql::Connection db = raw();
  const std::string blob = "UPDATE task_versions SET operation_id = CAST(operation_id AS BLOB)";
  struct Case {
    std::string tamper;
    bool refused;
  };
  const Case cases[] = {
      {"", false},
      {blob + " WHERE operation_id = (SELECT min(operation_id) FROM task_versions)", true},
      {blob + " WHERE operation_id = (SELECT max(operation_id) FROM task_versions)", true},
      {blob + " WHERE task_revision = 2", true},
      {blob, true},
      {"UPDATE task_versions SET operation_id = 7 WHERE task_revision = 2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tamper);
    exec(db,
         "SAVEPOINT keys; PRAGMA defer_foreign_keys = ON; "
         "DROP TRIGGER task_versions_immutable_update; " +
             c.tamper);
    // The rule in SQLite's own terms.
    EXPECT_EQ(query_int(db,
                        "SELECT EXISTS (SELECT 1 FROM task_versions WHERE "
                        "typeof(operation_id) <> 'text')") != 0,
              c.refused);
    EXPECT_EQ(failure(task_storage::verify_version_tables_beside_journal(db)),
              c.refused ? std::optional<StoreFailure>(StoreFailure::Invalid) : std::nullopt);
    exec(db, "ROLLBACK TO keys; RELEASE keys");
  }
}

// The task tables are checked right after the journal walk: when they are
// damaged and a later check meets a failure of SQLite's (here a statement
// that cannot be prepared), the pass answers the damage, on one connection
// and on two.
TEST_F(DayChecks, DamagedTaskTablesAreReportedBeforeALaterCheckFails) {
  sql::Connection db = raw();
  exec(db, "PRAGMA foreign_keys = OFF");
  const auto pass = [&db](StoreFailure expected) {
    EXPECT_EQ(startup_checks(db), std::unexpected(expected));
    exec(db, "BEGIN");
    EXPECT_EQ(startup_checks(db), std::unexpected(expected));
    exec(db, "ROLLBACK");
  };
  // The drafts' check, the last one, cannot read its table.
  exec(db, "DROP TABLE automation_drafts; CREATE TABLE automation_drafts (x TEXT) STRICT;");
  pass(StoreFailure::Unavailable);
  // A task whose day does not exist.
  exec(db, "UPDATE tasks SET day_id = '2099-01-01' WHERE rowid = (SELECT min(rowid) FROM tasks)");
  pass(StoreFailure::Invalid);
}

// The start-up pass leaves the keys of the sync log's and the tasks' tables
// to those tables' own checks: a key of each that names no row, written with
// foreign keys off from a connection of its own, refuses the store's opening
// all the same, and the store opens again once the key is put back.
TEST_F(DayChecks, ADanglingKeyInATableTheKeyCheckLeavesRefusesTheOpening) {
  ASSERT_TRUE(admission::open(path()).has_value());
  sql::Connection db = raw();
  exec(db, "PRAGMA foreign_keys = OFF");
  // Runs `change` with the guard triggers of the task tables lifted for it.
  const auto past_guards = [&db](const std::string& change) {
    std::vector<std::string> triggers;
    sql::Statement listed = must(db.prepare(
        "SELECT sql FROM sqlite_schema WHERE type = 'trigger' AND tbl_name IN ('task_versions', "
        "'task_current') AND name NOT LIKE 'work_index_%' ORDER BY name"));
    while (must(listed.step())) triggers.push_back(must(listed.column_text(0)));
    std::string lifted;
    for (const std::string& trigger : triggers) {
      lifted += "DROP TRIGGER " + trigger.substr(15, trigger.find(' ', 15) - 15) + ";";
    }
    exec(db, "BEGIN; " + lifted + change + ";");
    for (const std::string& trigger : triggers) exec(db, trigger);
    exec(db, "COMMIT");
  };
  const std::string nothing = other_id(kOperation, 0x7e).to_string();
  const auto first = [](std::string_view table) {
    return " WHERE rowid = (SELECT min(rowid) FROM " + std::string(table) + ")";
  };
  struct Case {
    std::string table;
    std::string column;
    std::string dangling;
  };
  const Case cases[] = {
      {"sync_changes", "operation_id", "'" + nothing + "'"},
      {"sync_heads", "change_id", "'" + nothing + "'"},
      {"sync_outbox", "change_id", "'" + nothing + "'"},
      {"task_current", "task_revision", "task_revision + 7"},
      {"task_versions", "operation_id", "'" + nothing + "'"},
      {"task_versions", "day_id", "'2099-01-01'"},
      {"tasks", "operation_id", "'" + nothing + "'"},
      {"tasks", "day_id", "'2099-01-01'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table + "." + c.column);
    const std::string kept =
        query_text(db, "SELECT quote(" + c.column + ") FROM " + c.table + first(c.table));
    past_guards("UPDATE " + c.table + " SET " + c.column + " = " + c.dangling + first(c.table));
    // The key names no row, in SQLite's own terms.
    EXPECT_EQ(query_int(db, "SELECT EXISTS (SELECT 1 FROM pragma_foreign_key_check('" + c.table +
                                "'))"),
              1);
    EXPECT_EQ(admission::open(path()).error(), AdmissionError::Rejected);
    past_guards("UPDATE " + c.table + " SET " + c.column + " = " + kept + first(c.table));
    EXPECT_TRUE(admission::open(path()).has_value());
  }
}

// The start-up pass leaves the tasks' keys to the tasks' table check, which
// answers as SQLite's key check of the table does, from walks of the keys
// when they are texts and from that check otherwise.
TEST_F(DayChecks, TheTasksKeysAnswerAsTheKeyCheckDoes) {
  sql::Connection db = raw();
  const std::string of_task =
      " WHERE task_id = '" + query_text(db, "SELECT task_id FROM tasks LIMIT 1") + "'";
  const std::string day = "'2099-01-01'";
  struct Case {
    std::string tamper;
    bool dangling;
  };
  const Case cases[] = {
      {"", false},
      {"UPDATE tasks SET operation_id = '" + other_id(kOperation, 0x7f).to_string() + "'" + of_task,
       true},
      {"UPDATE tasks SET operation_id = '" + other_id(kOperation, 0).to_string() + "'" + of_task,
       true},
      {"UPDATE tasks SET operation_id = upper(operation_id)" + of_task, true},
      {"UPDATE tasks SET operation_id = substr(operation_id, 1, 35)" + of_task, true},
      {"UPDATE tasks SET operation_id = operation_id || ' '" + of_task, true},
      {"UPDATE tasks SET operation_id = CAST(operation_id AS BLOB)" + of_task, true},
      {"UPDATE tasks SET operation_id = CAST(x'FF' AS TEXT)" + of_task, true},
      {"UPDATE tasks SET operation_id = 7" + of_task, true},
      {"UPDATE tasks SET day_id = " + day + of_task, true},
      {"UPDATE tasks SET day_id = '0000-01-01'" + of_task, true},
      {"UPDATE tasks SET day_id = day_id || ' '" + of_task, true},
      {"UPDATE tasks SET day_id = CAST(day_id AS BLOB)" + of_task, true},
      {"INSERT INTO day_projections VALUES (" + day + ", 0); UPDATE tasks SET day_id = " + day +
           of_task,
       false},
      {"INSERT INTO day_projections VALUES ('0000-01-01', 0)", false},
      {"INSERT INTO tasks SELECT 'second', '" + other_id(kOperation, 3).to_string() +
           "', day_id, created_at, projection_json FROM tasks" + of_task,
       false},
      {"INSERT INTO tasks SELECT 'second', '" + other_id(kOperation, 3).to_string() + "', " + day +
           ", created_at, projection_json FROM tasks" + of_task,
       true},
      {"INSERT INTO day_projections VALUES (CAST(" + day + " AS BLOB), 0)", false},
      {"INSERT INTO day_projections VALUES (CAST(" + day + " AS BLOB), 0); UPDATE tasks SET " +
           "day_id = " + day + of_task,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tamper);
    exec(db, "SAVEPOINT keys; PRAGMA defer_foreign_keys = ON; " + c.tamper);
    // The rule in SQLite's own terms.
    EXPECT_EQ(query_int(db, "SELECT EXISTS (SELECT 1 FROM pragma_foreign_key_check('tasks'))") != 0,
              c.dangling);
    const std::optional<StoreFailure> refused =
        c.dangling ? std::optional<StoreFailure>(StoreFailure::Invalid) : std::nullopt;
    EXPECT_EQ(failure(task_storage::verify_task_keys(db)), refused);
    EXPECT_EQ(failure(startup_checks(db)), refused);
    exec(db, "ROLLBACK TO keys; RELEASE keys");
  }
  // On opening, on two connections.
  exec(db, "PRAGMA foreign_keys = OFF");
  const std::string task_operation = query_text(db, "SELECT operation_id FROM tasks" + of_task);
  const std::string task_day = query_text(db, "SELECT day_id FROM tasks" + of_task);
  const std::pair<std::string, std::string> damages[] = {
      {"UPDATE tasks SET operation_id = '" + other_id(kOperation, 0x7f).to_string() + "'" + of_task,
       "UPDATE tasks SET operation_id = '" + task_operation + "'" + of_task},
      {"UPDATE tasks SET day_id = " + day + of_task,
       "UPDATE tasks SET day_id = '" + task_day + "'" + of_task},
  };
  for (const auto& [damage, repair] : damages) {
    SCOPED_TRACE(damage);
    exec(db, damage);
    EXPECT_EQ(admission::open(path()).error(), AdmissionError::Rejected);
    exec(db, repair);
    EXPECT_TRUE(admission::open(path()).has_value());
  }
}

TEST_F(DayChecks, AJournaledOperationIsBoundToItsVersionByItsState) {
  using contracts::OperationState;
  auto [prepared, evidence] = operation(3);
  const contracts::Projection proof{cd::Projection{*evidence.proof_projection()}};
  struct Case {
    OperationState state;
    std::optional<contracts::Projection> projection;
    bool accepted;
  };
  const Case cases[] = {
      {OperationState::Succeeded, proof, true},
      {OperationState::Observed, std::nullopt, true},
      {OperationState::Unknown, std::nullopt, true},
      {OperationState::Succeeded, std::nullopt, false},
      {OperationState::Claimed, std::nullopt, false},
  };
  sql::Connection db = raw();
  for (const Case& c : cases) {
    const auto checked = task_storage::validate_legacy_storage_binding(db, prepared, c.state,
                                                                       c.projection, evidence);
    EXPECT_EQ(checked.has_value(), c.accepted) << static_cast<int>(c.state);
  }
  // The evidence of another operation is not this one's.
  auto [other, _] = operation(4);
  EXPECT_EQ(failure(task_storage::validate_legacy_storage_binding(
                db, other, OperationState::Observed, std::nullopt, evidence)),
            StoreFailure::Invalid);
}

TEST_F(DayChecks, ADanglingPointerFailsEveryVersionRead) {
  sql::Connection db = raw();
  exec(db,
       "PRAGMA foreign_keys = OFF; DROP TRIGGER task_current_monotonic_update; "
       "UPDATE task_current SET task_revision = 9");
  EXPECT_EQ(failure(task_storage::read_all_current_tasks(db)), StoreFailure::Invalid);
  EXPECT_EQ(failure(task_storage::read_day_projection_v4(db, kDay)), StoreFailure::Invalid);
  EXPECT_EQ(failure(task_storage::read_task_projection_v4(db, DayStore::task_id())),
            StoreFailure::Invalid);
}

// The day read selects only the tasks that are not removed: a removed
// task's row is never decoded there, while the read of every current task,
// which keeps removed ones, still checks it.
TEST_F(DayChecks, TheDayReadLeavesARemovedTaskOutUnread) {
  sql::Connection db = raw();
  exec(db,
       "DROP TRIGGER task_versions_immutable_update; UPDATE task_versions SET updated_at = "
       "replace(updated_at, '+00:00', 'Z') WHERE (task_id, task_revision) IN "
       "(SELECT task_id, task_revision FROM task_current)");
  EXPECT_EQ(must(task_storage::read_day_projection_v4(db, kDay)), (cd::DayProjection{kDay, 6, {}}));
  EXPECT_EQ(must(task_storage::read_task_projection_v4(db, DayStore::task_id())), std::nullopt);
  EXPECT_EQ(failure(task_storage::read_all_current_tasks(db)), StoreFailure::Invalid);
}

// A row decoded once is remembered, yet each read answers with the text the
// store holds now: a changed projection or column is read afresh, and a
// row that no longer checks fails even after it passed.
TEST_F(DayChecks, ARowReadAgainAnswersWithItsCurrentText) {
  sql::Connection db = raw();
  // The removed task, decoded and remembered, stays off the day.
  ASSERT_EQ(must(task_storage::read_all_current_tasks(db)).size(), 1U);
  EXPECT_EQ(must(task_storage::read_day_projection_v4(db, kDay)), (cd::DayProjection{kDay, 6, {}}));
  exec(db,
       "DROP TRIGGER task_versions_immutable_update; UPDATE task_versions SET projection_json = "
       "json_remove(projection_json, '$.removedAt') WHERE (task_id, task_revision) IN "
       "(SELECT task_id, task_revision FROM task_current)");
  const cd::DayProjection first = must(task_storage::read_day_projection_v4(db, kDay));
  ASSERT_EQ(first.tasks.size(), 1U);
  EXPECT_EQ(must(task_storage::read_day_projection_v4(db, kDay)), first);
  EXPECT_EQ(must(task_storage::read_all_current_tasks(db)), first.tasks);

  exec(db,
       "UPDATE task_versions SET projection_json = json_set(projection_json, '$.title', "
       "'другое название') WHERE (task_id, task_revision) IN "
       "(SELECT task_id, task_revision FROM task_current)");
  const cd::DayProjection renamed = must(task_storage::read_day_projection_v4(db, kDay));
  ASSERT_EQ(renamed.tasks.size(), 1U);
  EXPECT_EQ(renamed.tasks[0].title.str(), "другое название");
  cd::TaskProjection expected = first.tasks[0];
  expected.title = renamed.tasks[0].title;
  EXPECT_EQ(renamed.tasks[0], expected);

  exec(db,
       "UPDATE task_versions SET updated_at = replace(updated_at, '+00:00', 'Z') WHERE "
       "(task_id, task_revision) IN (SELECT task_id, task_revision FROM task_current)");
  EXPECT_EQ(failure(task_storage::read_day_projection_v4(db, kDay)), StoreFailure::Invalid);
  EXPECT_EQ(failure(task_storage::read_all_current_tasks(db)), StoreFailure::Invalid);
}

// A passed check is remembered by the reading connection; tampering that a
// foreign key cannot stop (keys off, here or on another connection) still
// fails its next read.
TEST_F(DayChecks, ADanglingPointerFailsTheReadAfterAPassingOne) {
  sql::Connection keeper = raw();
  exec(keeper,
       "DROP TRIGGER task_versions_immutable_delete;"
       "CREATE TABLE kept AS SELECT * FROM task_versions;");
  sql::Connection reader = raw();
  sql::Connection other = raw();
  exec(reader, "PRAGMA foreign_keys = ON;");
  constexpr std::string_view kTamper =
      "PRAGMA foreign_keys = OFF; DELETE FROM task_versions WHERE (task_id, task_revision) IN "
      "(SELECT task_id, task_revision FROM task_current); PRAGMA foreign_keys = ON;";
  for (sql::Connection* tamperer : {&other, &reader}) {
    SCOPED_TRACE(tamperer == &reader ? "by the reader" : "by another connection");
    EXPECT_EQ(must(task_storage::read_all_current_tasks(reader)).size(), 1U);
    EXPECT_TRUE(reader.still_holds("task_current"));
    exec(*tamperer, kTamper);
    EXPECT_EQ(failure(task_storage::read_day_projection_v4(reader, kDay)), StoreFailure::Invalid);
    EXPECT_EQ(failure(task_storage::read_task_projection_v4(reader, DayStore::task_id())),
              StoreFailure::Invalid);
    EXPECT_EQ(failure(task_storage::read_all_current_tasks(reader)), StoreFailure::Invalid);
    exec(keeper, "INSERT INTO task_versions SELECT * FROM kept EXCEPT SELECT * FROM task_versions");
  }
}

// The opening's pass proves the task pointers for the connection it hands
// over, whichever of the pass's connections ran that check, so that its
// first read does not prove them again; a pointer broken after the opening
// by another connection still fails that connection's next read.
TEST_F(DayChecks, TheOpeningsProofOfThePointersStandsUntilAnotherConnectionWrites) {
  auto opened = admission::open(path());
  ASSERT_TRUE(opened.has_value());
  const auto proven = [&opened] {
    return opened->with_connection(
        [](sql::Connection& db) { return db.still_holds("task_current"); });
  };
  const auto read = [&opened] {
    return opened->with_connection([](sql::Connection& db) {
      return failure(task_storage::read_task_projection_v4(db, DayStore::task_id()));
    });
  };
  EXPECT_TRUE(proven());
  EXPECT_EQ(read(), std::nullopt);
  sql::Connection other = raw();
  exec(other,
       "PRAGMA foreign_keys = OFF; UPDATE task_current SET task_revision = task_revision + 1;");
  EXPECT_FALSE(proven());
  EXPECT_EQ(read(), StoreFailure::Invalid);
}

TEST_F(DayChecks, TheLegacyTablesReadTheirMirrorAndCountTheDay) {
  sql::Connection db = raw();
  const auto last = must(task_storage::read_all_current_tasks(db)).front();
  // The mirror keeps the removed task.
  EXPECT_EQ(must(task_storage::read_task_projection(db, DayStore::task_id())), last);
  EXPECT_EQ(must(task_storage::read_task_projection(db, contracts::TaskId(other_id(kTask, 2)))),
            std::nullopt);
  const auto other_day = *contracts::CivilDate::from_ymd(2025, 3, 2);
  EXPECT_EQ(must(task_storage::read_day_projection(db, other_day)),
            (cd::DayProjection{other_day, 0, {}}));
  // Six changes of one task: not a day the legacy layout can hold.
  EXPECT_EQ(failure(task_storage::read_day_projection(db, kDay)), StoreFailure::Invalid);
  exec(db, "UPDATE day_projections SET revision = 1");
  EXPECT_EQ(must(task_storage::read_day_projection(db, kDay)),
            (cd::DayProjection{kDay, 1, {last}}));
  exec(db, "UPDATE tasks SET created_at = replace(created_at, '+00:00', 'Z')");
  EXPECT_EQ(failure(task_storage::read_day_projection(db, kDay)), StoreFailure::Invalid);
  EXPECT_EQ(failure(task_storage::read_task_projection(db, DayStore::task_id())),
            StoreFailure::Invalid);
}

TEST_F(DayChecks, AReadOfAVersionNeverWrittenIsInvalid) {
  sql::Connection db = raw();
  cd::TaskProjection named = must(task_storage::read_all_current_tasks(db)).front();
  EXPECT_EQ(must(task_storage::read_task_version(db, named)).operation_id,
            other_id(kOperation, 6).to_string());
  named.task_revision = 6;
  EXPECT_EQ(failure(task_storage::read_task_version(db, named)), StoreFailure::Invalid);
}

// The start-up pass holds every logged change against the evidence of its
// operation, wherever the operation falls in the journal: a change whose
// task value is not the one its operation's evidence shows is refused at
// opening, and the store opens again once the change is put back.
TEST_F(DayChecks, AChangeThatIsNotItsOperationsIsRefusedOnOpen) {
  ASSERT_TRUE(admission::open(path()).has_value());
  sql::Connection db = raw();
  for (const std::uint32_t n : {1U, 3U, 4U, 6U}) {
    SCOPED_TRACE(n);
    const std::string id = other_id(kOperation, n).to_string();
    sql::Statement read = must(db.prepare("SELECT body FROM sync_changes WHERE operation_id = ?1"));
    must(read.bind(id));
    must(read.step_row());
    const std::string body = must(read.column_text(0));
    read.reset();
    sql::Statement retitle =
        must(db.prepare("UPDATE sync_changes SET body = replace(replace(body, 'Хлеб', 'Сыр'), "
                        "'Молоко', 'Сыр') WHERE operation_id = ?1"));
    must(retitle.bind(id));
    must(retitle.execute());
    ASSERT_NE(query_text(db, "SELECT body FROM sync_changes WHERE operation_id = '" + id + "'"),
              body);
    EXPECT_EQ(admission::open(path()).error(), AdmissionError::Rejected);
    sql::Statement restore =
        must(db.prepare("UPDATE sync_changes SET body = ?2 WHERE operation_id = ?1"));
    must(restore.bind(id, body));
    must(restore.execute());
    EXPECT_TRUE(admission::open(path()).has_value());
  }
}

// Every change of this device's operations waits in the outbox, under the
// very text of its identifier: an outbox that lost one, holds it in another
// text or names a change the log does not hold in its place is refused at
// opening, and the store opens again once the row is put back.
TEST_F(DayChecks, AnOutboxThatDoesNotNameEveryLocalChangeIsRefusedOnOpen) {
  ASSERT_TRUE(admission::open(path()).has_value());
  sql::Connection db = raw();
  const std::string change =
      query_text(db, "SELECT change_id FROM sync_changes WHERE operation_id = '" +
                         other_id(kOperation, 3).to_string() + "'");
  const std::string other = other_id(kOperation, 0x7f).to_string();
  struct Case {
    const char* name;
    std::string damage;
    std::string repair;
  };
  const Case cases[] = {
      {"left out", "DELETE FROM sync_outbox WHERE change_id = '" + change + "'",
       "INSERT INTO sync_outbox (change_id) VALUES ('" + change + "')"},
      {"in capitals",
       "UPDATE sync_outbox SET change_id = upper(change_id) WHERE change_id = '" + change + "'",
       "UPDATE sync_outbox SET change_id = lower(change_id) WHERE change_id = upper('" + change +
           "')"},
      {"another change in its place",
       "UPDATE sync_outbox SET change_id = '" + other + "' WHERE change_id = '" + change + "'",
       "UPDATE sync_outbox SET change_id = '" + change + "' WHERE change_id = '" + other + "'"},
  };
  for (const Case& c : cases) {
    exec(db, c.damage);
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM sync_outbox WHERE change_id = '" + change + "'"),
              0)
        << c.name;
    EXPECT_EQ(admission::open(path()).error(), AdmissionError::Rejected) << c.name;
    exec(db, c.repair);
    EXPECT_TRUE(admission::open(path()).has_value()) << c.name;
  }
}

// The start-up pass on two connections holds each logged change against
// what its walk of the journal read of the change's operation; the pass on
// one connection (inside a transaction) and the log's own check read the
// operation's journal row for it. Each refuses a change that does not fit
// its operation, and the store opens again once the change is put back.
TEST_F(DayChecks, EveryPassRefusesAChangeThatDoesNotFitItsOperation) {
  ASSERT_TRUE(admission::open(path()).has_value());
  sql::Connection db = raw();
  exec(db, "PRAGMA foreign_keys = OFF");
  const std::string id = other_id(kOperation, 3).to_string();
  const std::string of_operation = " WHERE operation_id = '" + id + "'";
  const std::string change = query_text(db, "SELECT change_id FROM sync_changes" + of_operation);
  const std::string of_change = " WHERE change_id = '" + change + "'";
  const std::string origin =
      query_text(db, "SELECT quote(origin) FROM operation_journal" + of_operation);
  const std::string named_back = "UPDATE sync_changes SET operation_id = '" + id + "'" + of_change;
  struct Case {
    const char* name;
    std::string damage;
    std::string repair;
  };
  const Case cases[] = {
      {"naming no operation",
       "UPDATE sync_changes SET operation_id = '" + other_id(kOperation, 0x7f).to_string() + "'" +
           of_change,
       named_back},
      {"naming its operation in capitals",
       "UPDATE sync_changes SET operation_id = upper(operation_id)" + of_change, named_back},
      {"naming another operation",
       "UPDATE sync_changes SET operation_id = '" + other_id(kOperation, 4).to_string() + "'" +
           of_change,
       named_back},
      {"of an operation that came by sync",
       "UPDATE operation_journal SET origin = 'sync'" + of_operation,
       "UPDATE operation_journal SET origin = " + origin + of_operation},
      {"applied as an incoming change",
       "INSERT INTO sync_inbox (change_id, operation_id) VALUES ('" + change + "', '" + id + "')",
       "DELETE FROM sync_inbox"},
      {"whose operation's input names another entity",
       "INSERT INTO sync_inputs (operation_id, body) VALUES ('" + id +
           R"(', '{"kind":"local","entity":{"kind":"task","id":")" +
           other_id(kTask, 2).to_string() + R"("},"heads":[],"deleted":false}'))",
       "DELETE FROM sync_inputs"},
  };
  for (const Case& c : cases) {
    exec(db, c.damage);
    EXPECT_EQ(startup_checks(db), std::unexpected(StoreFailure::Invalid)) << c.name;
    exec(db, "BEGIN");
    EXPECT_EQ(startup_checks(db), std::unexpected(StoreFailure::Invalid)) << c.name;
    exec(db, "ROLLBACK");
    EXPECT_EQ(sync::verify_sync_log(db), std::unexpected(StoreFailure::Invalid)) << c.name;
    EXPECT_EQ(admission::open(path()).error(), AdmissionError::Rejected) << c.name;
    exec(db, c.repair);
    EXPECT_TRUE(startup_checks(db).has_value()) << c.name;
    EXPECT_TRUE(admission::open(path()).has_value()) << c.name;
  }
}

// The log's check reads the stored inputs and the inbox whole when their
// rows read as texts, and otherwise joins them to the changes as before
// (the check beside the walk, which reads each change's operation at once,
// always joins them): a row that names no change is never read, and one
// that names a change but does not read fails the check as the joined read
// does.
TEST_F(DayChecks, TheLogCheckReadsInputsAndInboxAsTheJoinDoes) {
  ASSERT_TRUE(admission::open(path()).has_value());
  sql::Connection db = raw();
  exec(db, "PRAGMA foreign_keys = OFF");
  const std::string id = other_id(kOperation, 3).to_string();
  const std::string change =
      query_text(db, "SELECT change_id FROM sync_changes WHERE operation_id = '" + id + "'");
  struct Case {
    const char* name;
    std::string damage;
    std::optional<StoreFailure> failure;
  };
  const Case cases[] = {
      {"an inbox row naming no change, keyed by no UTF-8",
       "INSERT INTO sync_inbox VALUES (CAST(x'FF' AS TEXT), '" + id + "')", std::nullopt},
      {"an input of no operation, keyed by no UTF-8",
       "INSERT INTO sync_inputs VALUES (CAST(x'FF' AS TEXT), '{}')", std::nullopt},
      {"an input of no operation",
       "INSERT INTO sync_inputs VALUES ('" + other_id(kOperation, 0x7f).to_string() + "', '{}')",
       std::nullopt},
      {"an inbox row naming a change by an operation of no UTF-8",
       "INSERT INTO sync_inbox VALUES ('" + change + "', CAST(x'FF' AS TEXT))",
       StoreFailure::Unavailable},
      {"an inbox row naming a change",
       "INSERT INTO sync_inbox VALUES ('" + change + "', '" + id + "')", StoreFailure::Invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec(db, "SAVEPOINT log; " + c.damage);
    EXPECT_EQ(failure(sync::verify_sync_log(db)), c.failure);
    EXPECT_EQ(failure(sync::verify_sync_log_beside_journal_walk(db)), c.failure);
    exec(db, "ROLLBACK TO log; RELEASE log");
  }
  EXPECT_TRUE(sync::verify_sync_log(db).has_value());
}

// A success's projection column is the proof its evidence gives. The
// writer's own text of it opens; the same proof in another text is read
// and opens too; any other proof, or a text that is not one, is refused at
// opening, wherever the operation falls in the journal, and the store opens
// again once the text is put back.
TEST_F(DayChecks, ASuccessIsRefusedOnOpenUnlessItsProjectionIsItsEvidencesProof) {
  ASSERT_TRUE(admission::open(path()).has_value());
  sql::Connection db = raw();
  using Edit = std::pair<std::string_view, std::string_view>;  // the first `from` becomes `to`
  struct Case {
    const char* name;
    std::vector<Edit> edits;
    bool cut_last = false;  // the closing brace goes
    bool opens = false;
  };
  const Case cases[] = {
      {.name = "as written", .edits = {}, .opens = true},
      {.name = "spaced",
       .edits = {{"{", "{ "}, {R"("dayRevision":)", R"("dayRevision" : )"}},
       .opens = true},
      {.name = "another day revision", .edits = {{R"("dayRevision":)", R"("dayRevision":9)"}}},
      {.name = "another title", .edits = {{R"("title":")", R"("title":"Ещё )"}}},
      {.name = "another task revision", .edits = {{R"("taskRevision":)", R"("taskRevision":7)"}}},
      {.name = "not JSON", .edits = {}, .cut_last = true},
  };
  for (const std::uint32_t n : {1U, 3U, 6U}) {
    const std::string id = other_id(kOperation, n).to_string();
    const std::string where = " FROM operation_journal WHERE operation_id = '" + id + "'";
    ASSERT_EQ(query_text(db, "SELECT state" + where), "succeeded") << n;
    const std::string written = query_text(db, "SELECT projection_json" + where);
    sql::Statement put = must(
        db.prepare("UPDATE operation_journal SET projection_json = ?2 WHERE operation_id = ?1"));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", operation " + std::to_string(n));
      std::string text = written;
      for (const auto& [from, to] : c.edits) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
      }
      if (c.cut_last) text.pop_back();
      must(put.bind(id, text));
      must(put.execute());
      put.reset();
      EXPECT_EQ(admission::open(path()).has_value(), c.opens);
      must(put.bind(id, written));
      must(put.execute());
      put.reset();
      EXPECT_TRUE(admission::open(path()).has_value());
    }
  }
}

// The walk holds each version's projection to the task its operation's
// evidence holds: the evidence's own text of it, the text written afresh,
// or else the value read. A version in another text of the same task opens
// the store; another task, or an evidence whose text of the task is not
// the writer's, is held to the value all the same.
TEST_F(DayChecks, AVersionIsRefusedOnOpenUnlessItsProjectionReadsAsItsEvidencesTask) {
  ASSERT_TRUE(admission::open(path()).has_value());
  sql::Connection db = raw();
  using Edit = std::pair<std::string_view, std::string_view>;  // the first `from` becomes `to`
  struct Case {
    const char* name;
    std::vector<Edit> version = {};   // of the version's projection
    std::vector<Edit> evidence = {};  // of the journal's evidence
    bool opens = false;
  };
  const Case cases[] = {
      {.name = "as written", .opens = true},
      {.name = "spaced", .version = {{"{", "{ "}, {R"("title":)", R"("title" : )"}}, .opens = true},
      {.name = "the evidence spaced",
       .evidence = {{R"("after":{)", R"("after": { )"}},
       .opens = true},
      {.name = "both spaced alike",
       .version = {{R"("title":)", R"("title" :)"}},
       .evidence = {{R"("title":)", R"("title" :)"}},
       .opens = true},
      {.name = "another title", .version = {{R"("title":")", R"("title":"Ещё )"}}},
      {.name = "another title, the evidence spaced",
       .version = {{R"("title":")", R"("title":"Ещё )"}},
       .evidence = {{R"("after":{)", R"("after": { )"}}},
      {.name = "another task revision", .version = {{R"("taskRevision":)", R"("taskRevision":7)"}}},
  };
  const std::string trigger =
      query_text(db, "SELECT sql FROM sqlite_schema WHERE name = 'task_versions_immutable_update'");
  // Each text of `where` in `table`'s column, edited as `edits` say; false
  // when an edit's text is not there.
  const auto edit = [&](const std::string& table, const std::string& column,
                        const std::string& where, const std::vector<Edit>& edits,
                        std::string& text) {
    text = query_text(db, "SELECT " + column + " FROM " + table + " WHERE " + where);
    std::string edited = text;
    for (const auto& [from, to] : edits) {
      const std::size_t at = edited.find(from);
      if (at == std::string::npos) return false;
      edited.replace(at, from.size(), to);
    }
    sql::Statement put =
        must(db.prepare("UPDATE " + table + " SET " + column + " = ?1 WHERE " + where));
    must(put.bind(edited));
    must(put.execute());
    return true;
  };
  const auto put_back = [&](const std::string& table, const std::string& column,
                            const std::string& where, const std::string& text) {
    sql::Statement put =
        must(db.prepare("UPDATE " + table + " SET " + column + " = ?1 WHERE " + where));
    must(put.bind(text));
    must(put.execute());
  };
  for (const std::uint32_t n : {1U, 3U, 6U}) {
    const std::string where = "operation_id = '" + other_id(kOperation, n).to_string() + "'";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", operation " + std::to_string(n));
      exec(db, "DROP TRIGGER task_versions_immutable_update");
      std::string version;
      std::string evidence;
      ASSERT_TRUE(edit("task_versions", "projection_json", where, c.version, version));
      ASSERT_TRUE(edit("operation_journal", "evidence_json", where, c.evidence, evidence));
      exec(db, trigger);
      const auto opened = admission::open(path());
      EXPECT_EQ(opened.has_value(), c.opens);
      if (!opened) {
        EXPECT_EQ(opened.error(), AdmissionError::Rejected);
      }
      exec(db, "DROP TRIGGER task_versions_immutable_update");
      put_back("task_versions", "projection_json", where, version);
      put_back("operation_journal", "evidence_json", where, evidence);
      exec(db, trigger);
      EXPECT_TRUE(admission::open(path()).has_value());
    }
  }
}

}  // namespace
}  // namespace kova::store::testing
