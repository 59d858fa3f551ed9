// The failures of the work storage, as the bytes that cross to the store and
// the migration runner (success is 6 there), and the work memory reads'
// own failure.
//
//   auto head = TRY(work_storage::read::read(db, id));          // StorageError
//   std::uint8_t byte = work_storage::result_byte(outcome);     // 6 on success
#pragma once

#include <cstdint>
#include <expected>
#include <type_traits>
#include <utility>

#include "kova/sql/error.h"

namespace kova::work_storage {

enum class StorageError : std::uint8_t {
  Unavailable = 0,  // a SQLite or binding failure that is not an integrity failure
  NotFound = 1,     // the work item has no head row
  Encode = 2,       // a value could not be written as JSON
  Corrupt = 3,      // stored data does not decode or disagrees with its key
  Invalid = 5,      // an argument out of its bounds
};

// What a hook or binding result is as a byte: 6 for success.
inline constexpr std::uint8_t kSuccessByte = 6;

[[nodiscard]] constexpr std::uint8_t result_byte(
    const std::expected<void, StorageError>& result) noexcept {
  return result ? kSuccessByte : static_cast<std::uint8_t>(result.error());
}

// A store failure as the work storage reports it: an integrity failure is
// Corrupt, a refused argument Invalid, a missing row NotFound, the rest
// Unavailable.
[[nodiscard]] constexpr StorageError storage_error(sql::StoreFailure failure) noexcept {
  switch (failure) {
    case sql::StoreFailure::Invalid:
      return StorageError::Corrupt;
    case sql::StoreFailure::InvalidInput:
      return StorageError::Invalid;
    case sql::StoreFailure::NotFound:
      return StorageError::NotFound;
    default:
      return StorageError::Unavailable;
  }
}

// `result` with its SQL error as the work storage reports it.
template <class T>
[[nodiscard]] std::expected<T, StorageError> storage_mapped(
    std::expected<T, sql::SqlError> result) {
  if (!result) {
    return std::unexpected(storage_error(sql::map_sqlite_error(std::move(result.error()))));
  }
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// The store's failure for a work storage error.
[[nodiscard]] constexpr sql::StoreFailure store_failure(StorageError error) noexcept {
  switch (error) {
    case StorageError::Corrupt:
      return sql::StoreFailure::Invalid;
    case StorageError::Invalid:
      return sql::StoreFailure::InvalidInput;
    case StorageError::NotFound:
      return sql::StoreFailure::NotFound;
    default:
      return sql::StoreFailure::Unavailable;
  }
}

// The failure of the work memory reads.
enum class WorkMemoryError : std::uint8_t {
  Invalid = 0,  // an argument out of bounds, or a stored value invalid or of another item
  Storage = 2,  // a SQLite failure, JSON that does not decode, a missing row
};

}  // namespace kova::work_storage
