// What the context reads share.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <string_view>

#include "kova/sql/statement.h"
#include "kova/work_storage/error.h"

namespace kova::work_storage::context {

// An unsigned count or number as a SQLite integer; past the signed range it
// stands at the largest one, which no stored value exceeds.
[[nodiscard]] inline std::int64_t sql_integer(std::uint64_t value) noexcept {
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return value > kLargest ? std::numeric_limits<std::int64_t>::max()
                          : static_cast<std::int64_t>(value);
}

// Column `index` as stored text: a value of another type does not read as
// the record it should name, so it is `Corrupt`; other failures map as
// usual.
[[nodiscard]] inline std::expected<std::string_view, StorageError> stored_text(
    const sql::Statement& statement, int index) {
  auto text = statement.column_text_view(index);
  if (text) return *text;
  if (text.error().kind == sql::SqlErrorKind::ColumnType) {
    return std::unexpected(StorageError::Corrupt);
  }
  return std::unexpected(storage_error(sql::map_sqlite_error(std::move(text).error())));
}

}  // namespace kova::work_storage::context
