// Integer columns read into the narrower types of the values they hold.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <utility>

#include "kova/base/try.h"
#include "kova/sql/error.h"
#include "kova/sql/statement.h"

namespace kova::routine_storage {

// The integer at `index`, which must fit `T`: a stored value past it is a
// row that does not decode (`Invalid`), not a failure of SQLite.
template <std::integral T>
std::expected<T, sql::StoreFailure> narrow_column(const sql::Statement& row, int index) {
  const std::int64_t value = TRY(sql::mapped(row.column_int64(index)));
  if (!std::in_range<T>(value)) return std::unexpected(sql::StoreFailure::Invalid);
  return static_cast<T>(value);
}

}  // namespace kova::routine_storage
