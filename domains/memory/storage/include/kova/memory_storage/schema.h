// The memory association tables' migration (14) and its schema hook.
#pragma once

#include <expected>
#include <string_view>

#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::memory_storage {

using sql::Connection;
using sql::StoreFailure;

// Migration 14 "knowledge_memory_associations". Frozen: stores record its checksum.
inline constexpr std::string_view kKnowledgeMemoryAssociationsSql =
    "CREATE TABLE memory_touches (\n"
    "  entity TEXT PRIMARY KEY NOT NULL,\n"
    "  touches INTEGER NOT NULL CHECK (touches > 0 AND touches <= 9007199254740991),\n"
    "  last_at TEXT NOT NULL\n"
    ") STRICT;\n"
    "CREATE TABLE memory_links (\n"
    "  link_a TEXT NOT NULL,\n"
    "  link_b TEXT NOT NULL,\n"
    "  weight INTEGER NOT NULL CHECK (weight > 0 AND weight <= 9007199254740991),\n"
    "  last_at TEXT NOT NULL,\n"
    "  PRIMARY KEY (link_a, link_b)\n"
    ") STRICT;\n"
    "CREATE INDEX memory_links_by_last_at ON memory_links(last_at);\n";

// Schema hook of migration 14: no object with SQL text on the two tables, or
// exactly the three (two tables, one index) that migration 14 makes, byte for
// byte; any other count or text is `Invalid`.
[[nodiscard]] std::expected<void, StoreFailure> verify_v14(Connection& db);

}  // namespace kova::memory_storage
