// What the workflow units share inside this library: the column readers of
// ids and times, one write statement, and the run id listing reader.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/base/try.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/sql/connection.h"
#include "kova/sql/error.h"
#include "kova/sql/statement.h"

namespace kova::routine_storage::columns {

// A canonical UUID text; `Invalid` otherwise.
[[nodiscard]] std::expected<contracts::Uuid, sql::StoreFailure> uuid_column(std::string_view text);
[[nodiscard]] std::expected<std::optional<contracts::Uuid>, sql::StoreFailure> optional_uuid_column(
    const std::optional<std::string>& text);
// A stored time text (strict RFC 3339); `Invalid` otherwise.
[[nodiscard]] std::expected<contracts::Timestamp, sql::StoreFailure> workflow_time_column(
    std::string_view text);

// The run ids of a bound statement's rows, in row order. The ids are read
// as text and parsed once the statement is done: the first that is not a
// UUID is stored data that breaks the table's rule (Invalid), never a
// passing outage, since that run can never be loaded or woken again.
[[nodiscard]] std::expected<std::vector<contracts::Uuid>, sql::StoreFailure> listed_runs(
    sql::Statement& select);

// Prepares, binds and runs one write; the number of rows it changed.
[[nodiscard]] std::expected<std::int64_t, sql::StoreFailure> run_write(sql::Connection& db,
                                                                       std::string_view text,
                                                                       const auto&... values) {
  sql::Statement statement = TRY(sql::mapped(db.prepare(text)));
  TRY(sql::mapped(statement.bind(values...)));
  return sql::mapped(statement.execute());
}

}  // namespace kova::routine_storage::columns
