// Building SqlError values from SQLite's state (internal to kova_sql).
#pragma once

#include <sqlite3.h>

#include <string>

#include "kova/sql/error.h"

namespace kova::sql::detail {

// The failure `code` that SQLite just reported on `db` (which may be null
// when opening failed before a handle existed).
inline SqlError sqlite_failure(sqlite3* db, int code) {
  const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  return SqlError{SqlErrorKind::Sqlite, code, -1, message != nullptr ? message : ""};
}

// A failure of the binding itself.
inline SqlError binding_failure(SqlErrorKind kind, std::string message) {
  return SqlError{kind, 0, -1, std::move(message)};
}

}  // namespace kova::sql::detail
