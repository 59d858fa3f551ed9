// The file discovery index's migration (16) and its schema hook.
#pragma once

#include <expected>
#include <string_view>

#include "kova/sql/error.h"

namespace kova::sql {
// Lays down the tables behind discovery and the hook that checks them. Entries are keyed by scope
// and path, so nested scopes may each hold a row for the same file. The full-text table keeps its
// own copy of the searchable text; no trigger or foreign key ties it to the entries, so whoever
// changes entries must change it too and keep the rowids equal. STRICT typing and the CHECK
// clauses make SQLite refuse a zero revision, a flag other than 0 or 1, or an unknown kind.
class Connection;
}

namespace kova::files_storage {

using sql::Connection;
using sql::StoreFailure;

// Migration 16 "discovery_index". Frozen: stores record its checksum.
inline constexpr std::string_view kDiscoveryIndexSql =
    "CREATE TABLE discovery_scopes (\n"
    "  path TEXT PRIMARY KEY NOT NULL,\n"
    "  content INTEGER NOT NULL CHECK (content IN (0, 1)),\n"
    "  active INTEGER NOT NULL CHECK (active IN (0, 1)),\n"
    "  revision INTEGER NOT NULL CHECK (revision > 0),\n"
    "  indexed_at_ms INTEGER NOT NULL,\n"
    "  entries INTEGER NOT NULL,\n"
    "  incomplete INTEGER NOT NULL CHECK (incomplete IN (0, 1)),\n"
    "  skipped INTEGER NOT NULL\n"
    ") STRICT;\n"
    "CREATE TABLE discovery_entries (\n"
    "  scope TEXT NOT NULL REFERENCES discovery_scopes(path) ON DELETE CASCADE,\n"
    "  path TEXT NOT NULL,\n"
    "  name TEXT NOT NULL,\n"
    "  kind TEXT NOT NULL CHECK (kind IN ('file', 'folder')),\n"
    "  size INTEGER NOT NULL,\n"
    "  modified_ms INTEGER NOT NULL,\n"
    "  body TEXT NOT NULL,\n"
    "  search_name TEXT NOT NULL,\n"
    "  search_body TEXT NOT NULL,\n"
    "  truncated INTEGER NOT NULL CHECK (truncated IN (0, 1)),\n"
    "  PRIMARY KEY (scope, path)\n"
    ") STRICT;\n"
    "CREATE VIRTUAL TABLE discovery_fts USING fts5(scope UNINDEXED, path UNINDEXED, name, body, "
    "tokenize='trigram');\n"
    "CREATE INDEX discovery_names ON discovery_entries(name COLLATE NOCASE);\n"
    "CREATE INDEX discovery_modified ON discovery_entries(modified_ms DESC, path);\n";

// Schema hook of migration 16: the columns the file storage reads exist.
[[nodiscard]] std::expected<void, StoreFailure> verify(Connection& db);

}  // namespace kova::files_storage
