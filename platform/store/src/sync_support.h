// Helpers shared by the sync sources of the store.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kova/contracts/ids.h"
#include "kova/sql/error.h"
#include "kova/store/sync.h"

namespace kova::sql {
class Connection;
}

namespace kova::store::sync {

// Whether the store has the sync tables: "PRAGMA user_version" is 28 or
// more. A version above 4294967295 is `Invalid`.
[[nodiscard]] std::expected<bool, sql::StoreFailure> sync_tables_present(sql::Connection& db);

// `failure` unless `ok`.
[[nodiscard]] inline std::expected<void, sql::StoreFailure> require(bool ok,
                                                                    sql::StoreFailure failure) {
  if (!ok) return std::unexpected(failure);
  return {};
}

// A UUID column read back: canonical text, else `Invalid`.
[[nodiscard]] std::expected<contracts::Uuid, sql::StoreFailure> uuid_column(std::string_view text);

// The change a `sync_changes` row holds: its body read, and the row's own
// identifier, entity key and author texts those of the body; `Invalid` when
// the body does not read or the row disagrees with it.
[[nodiscard]] std::expected<Change, sql::StoreFailure> change_of_row(std::string_view change_id,
                                                                     std::string_view entity_key,
                                                                     std::string_view author,
                                                                     std::string_view body);

}  // namespace kova::store::sync
