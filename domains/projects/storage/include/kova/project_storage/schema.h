// The project tables' migrations (6, 18, 19), their hooks, and the start-up
// shape of the project tables.
//
//   TRY(project_storage::preflight_v18(db));   // before migration 18's SQL
//
// The start-up check of the tables against the journal is
// `verify_semantic` (verify.h).
#pragma once

#include <expected>
#include <string_view>

#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::project_storage {

using sql::Connection;
using sql::StoreFailure;

// Migration 6 "projects_portfolio". Frozen: stores record its checksum.
inline constexpr std::string_view kProjectsPortfolioSql =
    "CREATE TABLE projects (\n"
    "  project_id TEXT PRIMARY KEY NOT NULL,\n"
    "  create_operation_id TEXT NOT NULL UNIQUE REFERENCES operation_journal(operation_id),\n"
    "  created_at TEXT NOT NULL,\n"
    "  projection_json TEXT NOT NULL CHECK (json_valid(projection_json))\n"
    ") STRICT;\n"
    "CREATE TABLE project_selections (\n"
    "  operation_id TEXT PRIMARY KEY NOT NULL REFERENCES operation_journal(operation_id),\n"
    "  version INTEGER NOT NULL UNIQUE CHECK (version > 0 AND version <= 9007199254740991),\n"
    "  project_id TEXT NOT NULL REFERENCES projects(project_id),\n"
    "  selected_at TEXT NOT NULL,\n"
    "  projection_json TEXT NOT NULL CHECK (json_valid(projection_json))\n"
    ") STRICT;\n"
    "CREATE TABLE project_portfolio (\n"
    "  singleton INTEGER PRIMARY KEY NOT NULL CHECK (singleton = 1),\n"
    "  version INTEGER NOT NULL CHECK (version >= 0 AND version <= 9007199254740991),\n"
    "  selected_project_id TEXT REFERENCES projects(project_id),\n"
    "  selected_at TEXT,\n"
    "  CHECK ((version = 0 AND selected_project_id IS NULL AND selected_at IS NULL)\n"
    "      OR (version > 0 AND selected_project_id IS NOT NULL AND selected_at IS NOT NULL))\n"
    ") STRICT;\n"
    "INSERT INTO project_portfolio (singleton, version, selected_project_id, selected_at) "
    "VALUES (1, 0, NULL, NULL);\n";

// Migration 18 "project_records".
inline constexpr std::string_view kProjectRecordsSql =
    "CREATE TABLE project_records (\n"
    "  record_id TEXT PRIMARY KEY NOT NULL,\n"
    "  project_id TEXT NOT NULL REFERENCES projects(project_id),\n"
    "  kind TEXT NOT NULL CHECK (kind IN ('milestone', 'risk', 'decision', 'stakeholder', "
    "'workstream', 'dependency')),\n"
    "  create_operation_id TEXT NOT NULL UNIQUE REFERENCES operation_journal(operation_id),\n"
    "  resolve_operation_id TEXT UNIQUE REFERENCES operation_journal(operation_id),\n"
    "  created_at TEXT NOT NULL,\n"
    "  resolved_at TEXT,\n"
    "  projection_json TEXT NOT NULL CHECK (json_valid(projection_json))\n"
    ") STRICT;\n";

// Migration 19 "project_lifecycle".
inline constexpr std::string_view kProjectLifecycleSql =
    "ALTER TABLE projects ADD COLUMN archived_at TEXT;\n"
    "ALTER TABLE projects ADD COLUMN archived_operation_id TEXT REFERENCES "
    "operation_journal(operation_id);\n"
    "CREATE UNIQUE INDEX projects_archived_operation_id ON projects(archived_operation_id);\n";

// Schema hook of migration 6: no object named like the three tables, or
// exactly three whose text equals what migration 6 makes; else `Invalid`.
[[nodiscard]] std::expected<void, StoreFailure> verify_v6(Connection& db);
// Before migration 18: the three project tables exist and pass verify_v6.
[[nodiscard]] std::expected<void, StoreFailure> preflight_v18(Connection& db);
// Schema hook of migration 18: `project_records` absent, or exactly as made.
[[nodiscard]] std::expected<void, StoreFailure> verify_v18(Connection& db);
// Before migration 19: `project_records` exists; verify_v6, then verify_v18.
[[nodiscard]] std::expected<void, StoreFailure> preflight_v19(Connection& db);
// Schema hook of migration 19: the four tables exactly as migrations 6, 18
// and 19 make them.
[[nodiscard]] std::expected<void, StoreFailure> verify_v19(Connection& db);

}  // namespace kova::project_storage
