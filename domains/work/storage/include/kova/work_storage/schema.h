// The work memory tables' migrations (25, 26, 30), their hooks, and the
// start-up check of the work tables.
//
// Migration 25 also makes `work_materials`, a full-text mirror of seven other
// domains' records, kept in step by 21 triggers; every trigger also drops all
// cached latents, since any changed record may change any latent. Migration
// 30 keeps each material row's key (kind, identity) in `work_material_keys`
// and replaces the 21 triggers with ones that find a changed record's rows
// through it.
//
// Migration 31 keeps the key of every row of `work_search` in
// `work_search_keys` (kSearchKeysSql), so that the store's work writes find
// an item's search row by row id rather than by scanning the full-text
// table, whose work_id column is not indexed.
//
// The start-up check of heads, versions and events is in memory.h.
#pragma once

#include <expected>
#include <string_view>

#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::work_storage {

using sql::Connection;
using sql::StoreFailure;

// Migration 25 "work_memory". Frozen: stores record its checksum.
[[nodiscard]] std::string_view work_memory_sql();

// Migration 26 "work_execution_provenance".
inline constexpr std::string_view kWorkExecutionProvenanceSql =
    "CREATE TABLE work_intake (\n"
    "  intent_id TEXT PRIMARY KEY NOT NULL CHECK (length(intent_id) = 36),\n"
    "  work_id TEXT NOT NULL REFERENCES work_heads(work_id),\n"
    "  revision INTEGER NOT NULL CHECK (revision > 0)\n"
    ") STRICT;\n"
    "CREATE INDEX work_intake_by_work ON work_intake(work_id);\n"
    "CREATE TABLE work_processes (\n"
    "  work_id TEXT NOT NULL REFERENCES work_heads(work_id),\n"
    "  reference TEXT NOT NULL CHECK (json_valid(reference) AND length(reference) <= 1024),\n"
    "  PRIMARY KEY (work_id, reference)\n"
    ") STRICT;\n";

// Migration 30 "work_material_keys". Frozen: stores record its checksum.
[[nodiscard]] std::string_view material_keys_sql();

// Migration 31's text for the work search table (the store's catalogue runs
// it with the shared index's keys): the key table, filled with the key of
// every row the search table holds. Frozen: stores record its checksum.
inline constexpr std::string_view kSearchKeysSql =
    "CREATE TABLE work_search_keys (\n"
    "  work_id TEXT NOT NULL,\n"
    "  search_row INTEGER NOT NULL,\n"
    "  PRIMARY KEY (work_id, search_row)\n"
    ") STRICT, WITHOUT ROWID;\n"
    "INSERT INTO work_search_keys (work_id, search_row) SELECT work_id, rowid FROM work_search "
    "WHERE work_id IS NOT NULL;\n";

// Schema hook of migration 30: `work_material_keys` answers a zero-row
// select of its columns.
[[nodiscard]] std::expected<void, StoreFailure> verify_material_keys(Connection& db);

// Schema hook of migration 25: each of the six tables answers a zero-row
// select of its columns.
[[nodiscard]] std::expected<void, StoreFailure> verify_schema(Connection& db);

// Schema hook of migration 26: `work_intake` has its columns; every intake
// row has canonical intent and work identifiers and names an existing work
// version; every process reference is a workflow run or a coding checkpoint
// whose key is 64 hexadecimal digits (either case).
[[nodiscard]] std::expected<void, StoreFailure> verify_execution_schema(Connection& db);

}  // namespace kova::work_storage
