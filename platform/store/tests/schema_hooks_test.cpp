// The migrations' schema hooks refuse tables that differ from what their
// migration makes, and the work material mirror follows its sources.

#include <gtest/gtest.h>

#include <string>

#include "kova/files_storage/schema.h"
#include "kova/meeting_storage/schema.h"
#include "kova/memory_storage/schema.h"
#include "kova/project_storage/schema.h"
#include "kova/store/migration.h"
#include "store_test_support.h"

namespace kova::store {
namespace {

using testing::exec;
using testing::must;
using testing::query_int;
using testing::query_text;

sql::Connection at_version(std::uint32_t version) {
  sql::Connection db = must(sql::Connection::open_in_memory());
  exec(db, "PRAGMA foreign_keys = ON;");
  must(run_migrations(db, catalogue().first(version)));
  return db;
}

std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string out(text);
  out.replace(out.find(from), from.size(), to);
  return out;
}

TEST(SchemaHooks, RefuseTablesTheirMigrationDidNotMake) {
  struct Case {
    const char* name;
    std::uint32_t from;      // built with migrations 1..from
    std::string statements;  // then this
    std::expected<void, StoreFailure> (*hook)(Connection&);
    bool passes;
  };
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
  };
  for (const Case& c : cases) {
    sql::Connection db = at_version(c.from);
    exec(db, c.statements);
    EXPECT_EQ(c.hook(db).has_value(), c.passes) << c.name;
  }
}

TEST(SchemaHooks, AutomationDraftsMustBeByteForByteTheMigrationsText) {
  const MigrationContext context{8, 8, StoreKind::Managed};
  sql::Connection exact = at_version(8);
  EXPECT_TRUE(catalogue()[7].verify_schema(exact, context).has_value());
  sql::Connection spaced = at_version(7);
  exec(spaced, replaced(catalogue()[7].sql, "kind TEXT NOT NULL", "kind TEXT  NOT NULL"));
  EXPECT_EQ(catalogue()[7].verify_schema(spaced, context), std::unexpected(StoreFailure::Invalid));
  sql::Connection orphan = at_version(5);
  EXPECT_EQ(catalogue()[7].preflight(orphan, context), std::unexpected(StoreFailure::Invalid));
}

TEST(WorkMaterials, MirrorTheirSourcesAndDropCachedLatents) {
  sql::Connection db = at_version(24);
  exec(db, "INSERT INTO coding_checkpoints VALUES ('" + std::string(64, 'a') +
               "', 1, 'первый');"
               "INSERT INTO workflow_runs VALUES ('" +
               std::string(36, 'r') + "', '" + std::string(36, 'd') +
               "', 1, 1, 'ready', '{\"projectId\":\"p\"}', '2026-01-01T08:00:00.000Z', "
               "'2026-01-01T08:00:00.000Z');");
  must(run_migrations(db, catalogue().first(25)));
  EXPECT_EQ(query_text(db,
                       "SELECT group_concat(kind || ':' || coalesce(project, '-') || ':' || "
                       "text, ' | ') FROM (SELECT * FROM work_materials ORDER BY kind)"),
            "coding:-:первый | workflow:p:{\"projectId\":\"p\"}");
  exec(db,
       "INSERT INTO operation_journal (operation_id, intent_id, plan_json, effect_json, state) "
       "VALUES ('op', 'intent', '{}', '{}', 'prepared');"
       "INSERT INTO work_heads (work_id, revision, body, operation_id) VALUES ('" +
           std::string(36, 'w') +
           "', 1, '{}', 'op');"
           "INSERT INTO work_latents VALUES ('" +
           std::string(36, 'w') + "', 1, 0, '" + std::string(64, 'b') + "', x'00');");
  exec(db, "UPDATE coding_checkpoints SET body = 'второй', revision = 2;");
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM work_materials WHERE kind = 'coding'"), 1);
  EXPECT_EQ(query_text(db, "SELECT text FROM work_materials WHERE kind = 'coding'"), "второй");
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM work_latents"), 0);
  exec(db, "DELETE FROM coding_checkpoints;");
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM work_materials WHERE kind = 'coding'"), 0);
}

}  // namespace
}  // namespace kova::store
