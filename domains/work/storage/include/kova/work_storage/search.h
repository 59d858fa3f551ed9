// The work items' search table (`work_search`) and its keys
// (`work_search_keys`): one row per item, the text of its current goal.
// The table's work_id column is not indexed, so an item's row is found
// through its key, by row id.
//
//   TRY(search::replace(db, work_id, revision, text));   // with the head's write
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::work_storage::search {

// Replaces the item's search row (any rows keyed to it) with one holding
// `revision` and `text`, and keys it. Runs in the caller's transaction.
[[nodiscard]] std::expected<void, sql::StoreFailure> replace(sql::Connection& db,
                                                             std::string_view work_id,
                                                             std::int64_t revision,
                                                             std::string_view text);

}  // namespace kova::work_storage::search
