// The hooks of migration 29, which creates the shared search index, and
// migration 31, which keys the rows of the two full-text tables that are
// written by key (the shared index's and the work items' search table).
#pragma once

#include <expected>
#include <string_view>

#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::store {

// Fills the text index with one entry per stored memory episode (its
// identifier text and content); a projection that does not read is
// `Invalid`, and an empty episode table gives an empty index.
[[nodiscard]] std::expected<void, sql::StoreFailure> backfill_memory_index(sql::Connection& db);

// The two index tables answer zero-row selects of their columns.
[[nodiscard]] std::expected<void, sql::StoreFailure> verify_platform_index(sql::Connection& db);

// Migration 31 "search_keys": the index's key table, then the work search
// table's, each filled with the keys of the rows already there. Frozen.
[[nodiscard]] std::string_view search_keys_sql();

// The two key tables answer zero-row selects of their columns.
[[nodiscard]] std::expected<void, sql::StoreFailure> verify_search_keys(sql::Connection& db);

}  // namespace kova::store
