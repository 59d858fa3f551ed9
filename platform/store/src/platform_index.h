// The hooks of migration 29, which creates the shared search index.
#pragma once

#include <expected>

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

}  // namespace kova::store
