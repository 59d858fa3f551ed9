// The migrations' schema hooks refuse tables that differ from what their
// migration makes, and the work material mirror follows its sources.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/files_storage/schema.h"
#include "kova/meeting_storage/schema.h"
#include "kova/memory_storage/schema.h"
#include "kova/project_storage/schema.h"
#include "kova/store/migration.h"
#include "kova/task_schema/schema.h"
#include "store_test_support.h"

namespace kova::store {
namespace {

using testing::exec;
using testing::must;
using testing::query_int;
using testing::query_text;
using testing::run_older_program;

// Builds a fresh in-memory store by running the migrations up to `version`, so a case can alter it
// and then call a hook or carry on the upgrade. A failure in any step is caught by `must` here,
// before the case begins.
sql::Connection at_version(std::uint32_t version) {
  sql::Connection db = must(sql::Connection::open_in_memory());
  exec(db, "PRAGMA foreign_keys = ON;");
  must(run_older_program(db, version));
  return db;
}

// Swaps the first occurrence of `from` only and leaves later ones as they are. If `from` is not in
// the text, `find` gives npos and `std::string::replace` throws std::out_of_range, so a fragment
// that no longer matches the migration's SQL fails the test instead of quietly checking unaltered
// text.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string out(text);
  out.replace(out.find(from), from.size(), to);
  return out;
}

// Calls each hook directly on a hand-altered store, without the migration runner, so the result is
// the hook's own verdict and not that of a check the runner makes earlier.
TEST(SchemaHooks, RefuseTablesTheirMigrationDidNotMake) {
  struct Case {
    const char* name;
    std::uint32_t from;      // built with migrations 1..from
    std::string statements;  // then this
    std::expected<void, StoreFailure> (*hook)(Connection&);
    bool passes;
  };
  // Cases come close to each hook's limits from both sides. The same uniqueness on operation_id
  // written as a separate index is refused, and so is one extra space in the associations SQL, yet
  // a discovery index lacking search_body passes while one lacking skipped does not. For
  // preflight_v18 a missing portfolio row is accepted at version 6, but hand-made project tables
  // at version 5 are refused. Where created_at is dropped, tasks_by_day goes first, because SQLite
  // will not drop a column that an index uses.
  const Case cases[] = {
      {"meetings as made", 6, std::string(meeting_storage::kCommunicationsMeetingsSql),
       meeting_storage::verify_presence, true},
      {"an operation key as a separate unique index", 6,
       replaced(meeting_storage::kCommunicationsMeetingsSql,
                "operation_id TEXT NOT NULL UNIQUE REFERENCES operation_journal(operation_id),\n"
                "  created_at TEXT NOT NULL,\n  projection_json TEXT NOT NULL\n);\nCREATE TABLE "
                "communication_drafts",
                "operation_id TEXT NOT NULL REFERENCES operation_journal(operation_id),\n"
                "  created_at TEXT NOT NULL,\n  projection_json TEXT NOT NULL\n);\nCREATE UNIQUE "
                "INDEX person_operation ON person_records(operation_id);\nCREATE TABLE "
                "communication_drafts"),
       meeting_storage::verify_presence, false},
      {"records before the portfolio", 5,
       "CREATE TABLE projects (project_id TEXT PRIMARY KEY); CREATE TABLE project_selections (x);",
       project_storage::preflight_v18, false},
      {"portfolio as made", 6, "", project_storage::verify_v6, true},
      {"portfolio without its row", 6, "DELETE FROM project_portfolio;", project_storage::verify_v6,
       true},
      {"records over a portfolio without its row", 6, "DELETE FROM project_portfolio;",
       project_storage::preflight_v18, true},
      {"lifecycle without records", 6, "", project_storage::preflight_v19, false},
      {"one association table of two", 13,
       "CREATE TABLE memory_touches (entity TEXT PRIMARY KEY NOT NULL, touches INTEGER NOT NULL, "
       "last_at TEXT NOT NULL) STRICT;",
       memory_storage::verify_v14, false},
      {"associations with one more space", 13,
       replaced(memory_storage::kKnowledgeMemoryAssociationsSql, "last_at TEXT NOT NULL\n",
                "last_at TEXT  NOT NULL\n"),
       memory_storage::verify_v14, false},
      {"discovery without search_body", 15,
       replaced(files_storage::kDiscoveryIndexSql, "  search_body TEXT NOT NULL,\n", ""),
       files_storage::verify, true},
      {"discovery without skipped", 15,
       replaced(files_storage::kDiscoveryIndexSql, ",\n  skipped INTEGER NOT NULL\n", "\n"),
       files_storage::verify, false},
      {"first tasks as made", 1, "", task_schema::verify_v1, true},
      // The task hooks hold only the keys of `tasks`; its columns are the
      // runner's schema comparison's to refuse (see the test below).
      {"first tasks without created_at", 1,
       "DROP INDEX tasks_by_day; ALTER TABLE tasks DROP COLUMN created_at;", task_schema::verify_v1,
       true},
      {"rebuilt tasks without created_at", 3,
       "DROP INDEX tasks_by_day; ALTER TABLE tasks DROP COLUMN created_at;",
       task_schema::verify_v2_plus, true},
  };
  for (const Case& c : cases) {
    // Each case gets its own store, since the statements change the schema and would otherwise
    // carry over into the next case.
    sql::Connection db = at_version(c.from);
    exec(db, c.statements);
    // Only success or failure is compared here, so any StoreFailure counts as a refusal. The tests
    // below that compare with StoreFailure::Invalid are stricter.
    EXPECT_EQ(c.hook(db).has_value(), c.passes) << c.name;
  }
}

// A store at version 1 to 3 whose `tasks` lost or renamed a column is
// refused as damaged by the comparison with the schema its migrations make,
// before any task hook or migration reads the table, and keeps its version.
TEST(SchemaHooks, TasksWithAColumnOtherThanMadeAreRefusedAsDamaged) {
  struct Case {
    const char* name;
    std::uint32_t from;
    const char* statements;
  };
  // Dropping and renaming are both covered. A rename needs no index dropped first, because SQLite
  // rewrites the indexes that use the column along with the table.
  const Case cases[] = {
      {"first tasks without created_at", 1,
       "DROP INDEX tasks_by_day; ALTER TABLE tasks DROP COLUMN created_at;"},
      {"first tasks with created_at renamed", 1,
       "ALTER TABLE tasks RENAME COLUMN created_at TO made_at;"},
      {"rebuilt tasks without projection_json", 2,
       "ALTER TABLE tasks DROP COLUMN projection_json;"},
      {"confirmed tasks with day_id renamed", 3, "ALTER TABLE tasks RENAME COLUMN day_id TO day;"},
  };
  for (const Case& c : cases) {
    sql::Connection db = at_version(c.from);
    exec(db, c.statements);
    // Runs the whole catalogue over the altered store, so the refusal comes from the runner. For
    // the two version 1 cases this is the same kind of damage that verify_v1 lets through when
    // called alone.
    EXPECT_EQ(run_older_program(db, catalogue()), std::unexpected(StoreFailure::Invalid)) << c.name;
    // The stored version must still be the starting one, for example 3 for the renamed day_id,
    // which shows that no later migration was committed before the refusal.
    EXPECT_EQ(query_int(db, "PRAGMA user_version"), c.from) << c.name;
    // A refusal must also close any transaction the runner opened, or the caller would be left
    // with a connection that still holds it.
    EXPECT_FALSE(db.in_transaction()) << c.name;
  }
}

// The catalogue is indexed from zero, so entry 7 is the migration that takes a store from version
// 7 to 8. Its hooks are called directly on three stores: one built normally, one with altered SQL
// and one that is too old.
TEST(SchemaHooks, AutomationDraftsMustBeByteForByteTheMigrationsText) {
  const MigrationContext context{8, 8, StoreKind::Managed};
  sql::Connection exact = at_version(8);
  EXPECT_TRUE(catalogue()[7].verify_schema(exact, context).has_value());
  sql::Connection spaced = at_version(7);
  // The store stops at version 7 and the migration's own SQL is then run by hand with one extra
  // space. SQL reads both texts as the same column, so only a comparison of the stored table text
  // can tell them apart.
  exec(spaced, replaced(catalogue()[7].sql, "kind TEXT NOT NULL", "kind TEXT  NOT NULL"));
  EXPECT_EQ(catalogue()[7].verify_schema(spaced, context), std::unexpected(StoreFailure::Invalid));
  // A store at version 5 has not had migrations 6 and 7, and the preflight must refuse it before
  // the migration creates anything.
  sql::Connection orphan = at_version(5);
  EXPECT_EQ(catalogue()[7].preflight(orphan, context), std::unexpected(StoreFailure::Invalid));
}

// Follows one checkpoint through the mirror: filled by the upgrade, replaced on update, removed on
// delete. Cyrillic text is used so that the copy is also checked with characters outside ASCII.
TEST(WorkMaterials, MirrorTheirSourcesAndDropCachedLatents) {
  sql::Connection db = at_version(24);
  // Both rows are written at version 24, before migration 25 runs, so their appearance in
  // work_materials afterwards comes from the migration's own fill and not from a later insert.
  exec(db, "INSERT INTO coding_checkpoints VALUES ('" + std::string(64, 'a') +
               "', 1, 'первый');"
               "INSERT INTO workflow_runs VALUES ('" +
               std::string(36, 'r') + "', '" + std::string(36, 'd') +
               "', 1, 1, 'ready', '{\"projectId\":\"p\"}', '2026-01-01T08:00:00.000Z', "
               "'2026-01-01T08:00:00.000Z');");
  must(run_older_program(db, 25));
  // The coding row has no project, and in SQL joining NULL with || gives NULL, which group_concat
  // skips. Without coalesce that row would vanish from the result instead of showing as '-'. The
  // workflow's project 'p' matches the projectId inside its definition JSON. The ordered subquery
  // fixes the order of the joined rows.
  EXPECT_EQ(query_text(db,
                       "SELECT group_concat(kind || ':' || coalesce(project, '-') || ':' || "
                       "text, ' | ') FROM (SELECT * FROM work_materials ORDER BY kind)"),
            "coding:-:первый | workflow:p:{\"projectId\":\"p\"}");
  // Foreign keys are on in this test, so the rows go in from parent to child: the journal entry
  // 'op', then the head that names it, then the latent that carries the head's work_id.
  exec(db,
       "INSERT INTO operation_journal (operation_id, intent_id, plan_json, effect_json, state) "
       "VALUES ('op', 'intent', '{}', '{}', 'prepared');"
       "INSERT INTO work_heads (work_id, revision, body, operation_id) VALUES ('" +
           std::string(36, 'w') +
           "', 1, '{}', 'op');"
           "INSERT INTO work_latents VALUES ('" +
           std::string(36, 'w') + "', 1, 0, '" + std::string(64, 'b') + "', x'00');");
  // The latent belongs to work 'w' and has no link to this checkpoint, yet it must go too: a
  // change to one material empties the whole cache, not just entries for a related work.
  exec(db, "UPDATE coding_checkpoints SET body = 'второй', revision = 2;");
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM work_materials WHERE kind = 'coding'"), 1);
  EXPECT_EQ(query_text(db, "SELECT text FROM work_materials WHERE kind = 'coding'"), "второй");
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM work_latents"), 0);
  exec(db, "DELETE FROM coding_checkpoints;");
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM work_materials WHERE kind = 'coding'"), 0);
}

// Makes a 36-character id from one letter, so different letters give different ids. Case counts as
// well: SQLite compares text by bytes by default, so 'n' and 'N' name two separate records in the
// later test.
std::string material_id(char c) {
  return std::string(36, c);
}

// One record of each mirrored kind (the task at revision 1 of 2) in a
// version-24 store, with the journal entries and the day they name, so that
// the migrations' foreign key checks pass. Foreign keys stay off.
void seed_one_record_of_each_kind(sql::Connection& db) {
  const auto id = material_id;
  const std::string at = "'2026-01-01T08:00:00.000Z'";
  // One operation for each seeded row that names one, with its own intent id ('o1' gets 'io1').
  // The workflow run and the coding checkpoint name none, and the two task versions use 'o5' and
  // 'o6'.
  for (const char* operation : {"o1", "o2", "o3", "o4", "o5", "o6"}) {
    exec(db, std::string("INSERT INTO operation_journal (operation_id, intent_id, plan_json, "
                         "effect_json, state) VALUES ('") +
                 operation + "', 'i" + operation + "', '{}', '{}', 'prepared');");
  }
  exec(db, "INSERT INTO day_projections VALUES ('2026-01-01', 2);");
  // Every record starts with the text {"v":1}. The task has two versions, and its current pointer
  // is at revision 1, so a mirror that took the newest version instead of the current one would
  // show {"v":2} at once.
  const std::string records =
      "INSERT INTO knowledge_notes (note_id, current_version, operation_id, created_at, "
      "updated_at, projection_json) VALUES ('" +
      id('n') + "', 1, 'o1', " + at + ", " + at +
      ", '{\"v\":1}');"
      "INSERT INTO memory_episodes (episode_id, operation_id, occurred_at, remembered_at, "
      "projection_json) VALUES ('" +
      id('e') + "', 'o2', " + at + ", " + at +
      ", '{\"v\":1}');"
      "INSERT INTO projects (project_id, create_operation_id, created_at, projection_json) "
      "VALUES ('" +
      id('p') + "', 'o3', " + at +
      ", '{\"v\":1}');"
      "INSERT INTO project_records (record_id, project_id, kind, create_operation_id, "
      "created_at, projection_json) VALUES ('" +
      id('r') + "', '" + id('p') + "', 'risk', 'o4', " + at +
      ", '{\"v\":1}');"
      "INSERT INTO workflow_runs VALUES ('" +
      id('w') + "', '" + id('d') + "', 1, 1, 'ready', '{\"v\":1}', " + at + ", " + at +
      ");"
      "INSERT INTO coding_checkpoints VALUES ('" +
      std::string(64, 'a') +
      "', 1, '{\"v\":1}');"
      "INSERT INTO task_versions (task_id, task_revision, day_revision, operation_id, day_id, "
      "created_at, updated_at, projection_json) VALUES ('" +
      id('t') +
      "', 1, 1, 'o5', "
      "'2026-01-01', " +
      at + ", " + at + ", '{\"v\":1}'), ('" + id('t') +
      "', 2, 2, 'o6', "
      "'2026-01-01', " +
      at + ", " + at +
      ", '{\"v\":2}');"
      "INSERT INTO task_current VALUES ('" +
      id('t') + "', 1);";
  // One statement at a time, so a refused one is named.
  for (std::size_t from = 0, end; (end = records.find(';', from)) != std::string::npos;
       from = end + 1) {
    // The split is on every semicolon, so no literal in `records` may contain one, and text after
    // the last semicolon would not run.
    const std::string statement = records.substr(from, end + 1 - from);
    // A fatal assertion only returns from this function, not from the test that called it. Callers
    // therefore wrap the call in ASSERT_NO_FATAL_FAILURE to stop on a half-seeded store.
    ASSERT_TRUE(db.execute_batch(statement).has_value()) << statement;
  }
}

// The catalogue up to `version`, without the data checks and the data steps
// (the sync log's and the search index's backfills) that read whole records:
// the seeded records and their journal rows are bare, and only the mirror is
// under test.
std::vector<Migration> mirror_migrations(std::uint32_t version) {
  // Copies the entries, so replacing hooks below leaves the shared catalogue unchanged for other
  // tests. `version` must not exceed the catalogue's size, or the end iterator would run past it.
  std::vector<Migration> migrations(catalogue().begin(), catalogue().begin() + version);
  // Index i holds migration i + 1. With version 30 the loop covers 24 to 29: verify_data is
  // replaced for migrations 25 to 30, and data_step only for 28 to 30, so migrations 25 to 27 keep
  // their data steps.
  for (std::size_t i = 24; i < version; ++i) {
    migrations[i].verify_data = no_op_hook;
    if (i >= 27) migrations[i].data_step = no_op_hook;
  }
  return migrations;
}

// Every mirrored kind: a version-24 store holding one record of each
// migrates with one material row each, and changing any of them leaves
// its one row and empties the latent cache.
TEST(WorkMaterials, MirrorAllSevenKinds) {
  sql::Connection db = at_version(24);
  const auto id = material_id;
  // Later inserts rely on this too: the work head below names operation 'op', which has no journal
  // row in this store.
  exec(db, "PRAGMA foreign_keys = OFF;");
  ASSERT_NO_FATAL_FAILURE(seed_one_record_of_each_kind(db));
  // The journal rows are bare: only the mirror is under test here, so the
  // data check that reads whole records is left out.
  std::vector<Migration> migrations(catalogue().begin(), catalogue().begin() + 25);
  migrations[24].verify_data = no_op_hook;
  ASSERT_TRUE(run_older_program(db, migrations).has_value());
  EXPECT_EQ(query_text(db,
                       "SELECT group_concat(kind || ':' || text, ' ') FROM (SELECT * FROM "
                       "work_materials ORDER BY kind)"),
            "coding:{\"v\":1} episode:{\"v\":1} note:{\"v\":1} project:{\"v\":1} "
            "record:{\"v\":1} task:{\"v\":1} workflow:{\"v\":1}");
  exec(db, "INSERT INTO work_heads (work_id, revision, body, operation_id) VALUES ('" + id('h') +
               "', 1, '{}', 'op');");
  // Six kinds are changed by rewriting their own text. The task is changed by moving its pointer
  // to revision 2, whose {"v":2} was seeded beforehand, so the mirror has to follow the pointer as
  // well as the text.
  const std::pair<const char*, std::string> changes[] = {
      {"note", "UPDATE knowledge_notes SET projection_json = '{\"v\":2}'"},
      {"episode", "UPDATE memory_episodes SET projection_json = '{\"v\":2}'"},
      {"project", "UPDATE projects SET projection_json = '{\"v\":2}'"},
      {"record", "UPDATE project_records SET projection_json = '{\"v\":2}'"},
      {"workflow", "UPDATE workflow_runs SET definition_json = '{\"v\":2}'"},
      {"coding", "UPDATE coding_checkpoints SET body = '{\"v\":2}', revision = 2"},
      {"task", "UPDATE task_current SET task_revision = 2"},
  };
  for (const auto& [kind, change] : changes) {
    // The previous change emptied the cache, so a new latent is put in each round. Without it the
    // zero count below would hold for later kinds even if their change cleared nothing.
    exec(db, "INSERT INTO work_latents VALUES ('" + id('h') + "', 1, 0, '" + std::string(64, 'b') +
                 "', x'00');");
    ASSERT_TRUE(db.execute_batch(change).has_value()) << kind;
    // group_concat joins all rows of the kind, so this also checks that there is just one: a stale
    // row left beside the new one would add a comma and a second text.
    EXPECT_EQ(query_text(db, std::string("SELECT group_concat(text) FROM work_materials WHERE "
                                         "kind = '") +
                                 kind + "'"),
              "{\"v\":2}")
        << kind;
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM work_latents"), 0) << kind;
  }
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM work_materials"), 7);
}

// A store whose mirror was filled before the material keys existed: after
// the upgrade every material row has its key, and each kind's edit leaves
// one row (found by key, not added beside the old one), a new record adds
// one, and deleting the records leaves none, without touching other kinds.
TEST(WorkMaterials, AnUpgradedMirrorFindsEachRecordsRowsByKey) {
  sql::Connection db = at_version(24);
  const auto id = material_id;
  exec(db, "PRAGMA foreign_keys = OFF;");
  ASSERT_NO_FATAL_FAILURE(seed_one_record_of_each_kind(db));
  // Stops at version 29 first, so the mirror is already filled when migration 30 adds the keys.
  // Going straight from 24 to 30 would not show the step between the two states.
  ASSERT_TRUE(run_older_program(db, mirror_migrations(29)).has_value());
  ASSERT_EQ(query_int(db, "SELECT count(*) FROM work_materials"), 7);
  ASSERT_TRUE(run_older_program(db, mirror_migrations(30)).has_value());
  EXPECT_EQ(query_int(db, "PRAGMA user_version"), 30);
  // Counts keys that point at a real material row with the same kind and identity. Together with
  // the plain count of keys it catches both faults: a key pointing at the wrong row lowers this
  // count, and a surplus key raises the other.
  const std::string keyed =
      "SELECT count(*) FROM work_material_keys AS k JOIN work_materials AS m ON m.rowid = "
      "k.material AND m.kind = k.kind AND m.identity = k.identity";
  EXPECT_EQ(query_int(db, keyed), 7);
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM work_material_keys"), 7);

  // One kind's full cycle, run in the order edit, add, remove. The edit has no WHERE clause, so it
  // must come before the add, or the second record would be overwritten as well.
  struct Case {
    const char* kind;
    std::string edit;
    std::string add;  // a second record of the kind
    std::string remove;
  };
  const std::string at = "'2026-01-01T08:00:00.000Z'";
  exec(db,
       "INSERT INTO operation_journal (operation_id, intent_id, plan_json, effect_json, state) "
       "VALUES ('o7', 'io7', '{}', '{}', 'prepared'), ('o8', 'io8', '{}', '{}', 'prepared'), "
       "('o9', 'io9', '{}', '{}', 'prepared'), ('o10', 'io10', '{}', '{}', 'prepared'), "
       "('o11', 'io11', '{}', '{}', 'prepared');");
  // Project records come before projects because the second record belongs to project 'p', which
  // has to exist until the record case is over. Each added record carries {"v":3}, so it can be
  // told from the edited one.
  const Case cases[] = {
      {"note", "UPDATE knowledge_notes SET projection_json = '{\"v\":2}'",
       "INSERT INTO knowledge_notes (note_id, current_version, operation_id, created_at, "
       "updated_at, projection_json) VALUES ('" +
           id('N') + "', 1, 'o7', " + at + ", " + at + ", '{\"v\":3}')",
       "DELETE FROM knowledge_notes"},
      {"episode", "UPDATE memory_episodes SET projection_json = '{\"v\":2}'",
       "INSERT INTO memory_episodes (episode_id, operation_id, occurred_at, remembered_at, "
       "projection_json) VALUES ('" +
           id('E') + "', 'o8', " + at + ", " + at + ", '{\"v\":3}')",
       "DELETE FROM memory_episodes"},
      {"record", "UPDATE project_records SET projection_json = '{\"v\":2}'",
       "INSERT INTO project_records (record_id, project_id, kind, create_operation_id, "
       "created_at, projection_json) VALUES ('" +
           id('R') + "', '" + id('p') + "', 'risk', 'o9', " + at + ", '{\"v\":3}')",
       "DELETE FROM project_records"},
      {"project", "UPDATE projects SET projection_json = '{\"v\":2}'",
       "INSERT INTO projects (project_id, create_operation_id, created_at, projection_json) "
       "VALUES ('" +
           id('P') + "', 'o10', " + at + ", '{\"v\":3}')",
       "DELETE FROM projects"},
      {"workflow", "UPDATE workflow_runs SET definition_json = '{\"v\":2}'",
       "INSERT INTO workflow_runs VALUES ('" + id('W') + "', '" + id('d') +
           "', 1, 1, 'ready', '{\"v\":3}', " + at + ", " + at + ")",
       "DELETE FROM workflow_runs"},
      {"coding", "UPDATE coding_checkpoints SET body = '{\"v\":2}', revision = 2",
       "INSERT INTO coding_checkpoints VALUES ('" + std::string(64, 'b') + "', 1, '{\"v\":3}')",
       "DELETE FROM coding_checkpoints"},
      {"task", "UPDATE task_current SET task_revision = 2",
       "INSERT INTO task_versions (task_id, task_revision, day_revision, operation_id, day_id, "
       "created_at, updated_at, projection_json) VALUES ('" +
           id('T') + "', 1, 3, 'o11', '2026-01-01', " + at + ", " + at +
           ", '{\"v\":3}'); INSERT INTO task_current VALUES ('" + id('T') + "', 1)",
       // The store never deletes a current pointer; the mirror's trigger is
       // there all the same.
       "DROP TRIGGER task_current_no_delete; DELETE FROM task_current"},
  };
  std::int64_t others = 7;
  for (const Case& c : cases) {
    // Counts the rows that should remain once this kind is gone: 6 after notes, 5 after episodes,
    // down to 0 after tasks. A removal that touched another kind would make the totals below too
    // small.
    --others;
    // group_concat over no rows gives NULL, which coalesce turns into an empty text for the check
    // after removal. Sorting by text puts {"v":2} before {"v":3} regardless of which row was
    // stored first.
    const std::string texts =
        std::string(
            "SELECT coalesce(group_concat(text, ' '), '') FROM (SELECT text FROM "
            "work_materials WHERE kind = '") +
        c.kind + "' ORDER BY text)";
    ASSERT_TRUE(db.execute_batch(c.edit).has_value()) << c.kind;
    EXPECT_EQ(query_text(db, texts), "{\"v\":2}") << c.kind;
    ASSERT_TRUE(db.execute_batch(c.add).has_value()) << c.kind;
    EXPECT_EQ(query_text(db, texts), "{\"v\":2} {\"v\":3}") << c.kind;
    ASSERT_TRUE(db.execute_batch(c.remove).has_value()) << c.kind;
    EXPECT_EQ(query_text(db, texts), "") << c.kind;
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM work_materials"), others) << c.kind;
    // Matching keys, and then all keys, must equal the remaining rows, so removing a record has to
    // remove its key along with its material row.
    EXPECT_EQ(query_int(db, keyed), others) << c.kind;
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM work_material_keys"), others) << c.kind;
  }
}

}  // namespace
}  // namespace kova::store
