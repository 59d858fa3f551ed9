// The hooks of migration 29, which creates the shared search index, and
// migration 31, which keys the rows of the two full-text tables that are
// written by key (the shared index's and the work items' search table).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "kova/sql/error.h"
#include "kova/sql/index.h"

namespace kova::sql {
class Connection;
}

namespace kova::store {

// Replaces the memory entries of the text index with `entries` (in order)
// and drops the memory vectors, all of them or those of bindings other than
// `keep_binding`; the number of text rows inserted. The rows are keyed when
// the store has the index's key table (from migration 31 on) and are not
// before it, as at migration 29, whose backfill is the one caller. Stops at
// the first failure; what was done stays in the caller's transaction.
[[nodiscard]] std::expected<std::uint64_t, sql::StoreFailure> rebuild_memory_index(
    sql::Connection& db, std::optional<std::string_view> keep_binding,
    std::span<const sql::index::IndexEntry> entries);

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
