// The rows of a query whose key lies between two bounds, each optional, in
// the key's order: a range SQLite starts and stops on in the key's index.
//
//   Statement rows = TRY(mapped(sql::prepare_key_range(
//       db, "SELECT id, body FROM t", "typeof(id) = 'text'", "id", from, to)));
//   while (TRY(mapped(rows.step()))) ...
//
// The rows are those with `from <= key` when `from` is given and
// `key < to` when `to` is given, and `condition` (SQL text, none when empty)
// on top. The bounds are bound, never written into the SQL text.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kova/sql/connection.h"
#include "kova/sql/error.h"
#include "kova/sql/statement.h"

namespace kova::sql {

[[nodiscard]] std::expected<Statement, SqlError> prepare_key_range(
    Connection& db, std::string_view select_from, std::string_view condition, std::string_view key,
    const std::optional<std::string>& from, const std::optional<std::string>& to);

}  // namespace kova::sql
