// One current-version row of the task tables and its decoding, shared by the
// task reads and the reads of other domains that list tasks (a project's
// tasks), which sit below the store.
//
//   TaskProjection task = TRY(decode_current_task_row(std::move(row)));
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kova/contracts/day.h"
#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
class Statement;
}  // namespace kova::sql

namespace kova::task_schema {

// The current, not removed version of one task, as its columns hold it.
struct CurrentTaskRow {
  std::string task_id;
  std::int64_t task_revision = 0;
  std::string day_id;
  std::string created_at;
  std::string updated_at;
  std::string projection_json;
  friend bool operator==(const CurrentTaskRow&, const CurrentTaskRow&) = default;
};

// The six columns of the statement's current row in the order above
// (task_id, task_revision, day_id, created_at, updated_at, projection_json).
[[nodiscard]] std::expected<CurrentTaskRow, sql::StoreFailure> current_task_row_of(
    const sql::Statement& s);

// The projection of one current-version row, after proving that the row's
// task, revision, day and times are the projection's own, in column form;
// `Invalid` otherwise.
[[nodiscard]] std::expected<contracts::day::TaskProjection, sql::StoreFailure>
decode_current_task_row(CurrentTaskRow row);

// decode_current_task_row of the statement's current row (the columns of
// current_task_row_of), read in place: a row decoded before is neither
// copied out of the statement nor parsed again.
[[nodiscard]] std::expected<contracts::day::TaskProjection, sql::StoreFailure>
decode_current_task_at(const sql::Statement& s);

// The first ?1 current rows (removed tasks included) in the order every
// current task is listed in, creation time then task, with the columns of
// current_task_row_of; read through the index of migration 34, so that the
// rows before the limit are all it reads. It prepares only where that index
// exists.
[[nodiscard]] std::string_view first_current_rows_sql() noexcept;

// `Invalid` when any `task_current` row names a version that is not stored.
[[nodiscard]] std::expected<void, sql::StoreFailure> refuse_dangling_pointers(sql::Connection& db);

}  // namespace kova::task_schema
