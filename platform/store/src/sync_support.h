// Helpers shared by the sync sources of the store.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kova/contracts/ids.h"
#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::store::sync {

// Whether the store has the sync tables: "PRAGMA user_version" is 28 or
// more. A version above 4294967295 is `Invalid`.
[[nodiscard]] std::expected<bool, sql::StoreFailure> sync_tables_present(sql::Connection& db);

// A UUID column read back: canonical text, else `Invalid`.
[[nodiscard]] std::expected<contracts::Uuid, sql::StoreFailure> uuid_column(std::string_view text);

}  // namespace kova::store::sync
