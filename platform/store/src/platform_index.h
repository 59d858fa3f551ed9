// The hooks of migration 29, which creates the shared search index.
#pragma once

#include <expected>

#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::store {

// Fills the text index from the stored memory episodes. Reading an episode
// needs the contract reader of its projection, which is not in the store
// yet: until it is, a stored episode is `Invalid` (the migration changes
// nothing) and an empty episode table gives an empty index.
[[nodiscard]] std::expected<void, sql::StoreFailure> backfill_memory_index(sql::Connection& db);

// The two index tables answer zero-row selects of their columns.
[[nodiscard]] std::expected<void, sql::StoreFailure> verify_platform_index(sql::Connection& db);

}  // namespace kova::store
