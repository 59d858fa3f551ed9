/*
 * Narrows a SQLite error to the smaller StoreFailure set and gives both failure enums a fixed
 * name; the names are literals, so the returned views stay valid for the whole run.
 */
#include "kova/sql/error.h"

#include <sqlite3.h>

#include "kova/sql/vocabulary.h"

namespace kova::sql {

StoreFailure map_sqlite_error(SqlError error) noexcept {
  // The binding's own errors, such as NotUtf8 or NoRow, hold no SQLite code to sort by.
  if (error.kind != SqlErrorKind::Sqlite) return StoreFailure::Unavailable;
  switch (error.primary_code()) {
    // These codes say that the stored data or schema is wrong, so trying again would not help.
    // Codes such as SQLITE_BUSY or SQLITE_IOERR take the default.
    case SQLITE_CORRUPT:
    case SQLITE_SCHEMA:
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_NOTADB:
      return StoreFailure::Invalid;
    default:
      return StoreFailure::Unavailable;
  }
}

std::string_view name(StoreFailure failure) noexcept {
  switch (failure) {
    case StoreFailure::Unavailable:
      return "Unavailable";
    case StoreFailure::NotFound:
      return "NotFound";
    case StoreFailure::InvalidInput:
      return "InvalidInput";
    case StoreFailure::Invalid:
      return "Invalid";
    case StoreFailure::Conflict:
      return "Conflict";
    case StoreFailure::Stale:
      return "Stale";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new enumerator is left out.
  return "?";
}

std::string_view name(JournalError error) noexcept {
  switch (error) {
    case JournalError::Unavailable:
      return "Unavailable";
    case JournalError::NotFound:
      return "NotFound";
    case JournalError::Conflict:
      return "Conflict";
    case JournalError::Stale:
      return "Stale";
    case JournalError::Invalid:
      return "Invalid";
  }
  return "?";
}

}  // namespace kova::sql
