// The journal's statements, prepared once per connection and reused.
//
// Every INSERT and UPDATE of the journal carries the shape triggers, which
// SQLite compiles into the statement each time it is prepared; preparing once
// and reusing keeps a journal transaction close to the cost of its writes.
//
//   auto statement = TRY(prepare(db, "SELECT ..."));  // the connection's, or fresh
//   TRY(mapped(statement->bind(id)));                 // reset when `statement` ends
#pragma once

#include <expected>
#include <string_view>

#include "kova/sql/connection.h"
#include "kova/sql/error.h"
#include "kova/sql/statement.h"

namespace kova::store::journal {

[[nodiscard]] inline std::expected<sql::StatementLease, sql::StoreFailure> prepare(
    sql::Connection& db, std::string_view text) {
  auto statement = db.prepare_cached(text);
  if (!statement) return std::unexpected(sql::map_sqlite_error(std::move(statement).error()));
  return std::move(*statement);
}

}  // namespace kova::store::journal
