#include "kova/task_schema/current_row.h"

#include <utility>

#include "kova/base/try.h"
#include "kova/contracts/json/day.h"
#include "kova/json/api.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"

namespace kova::task_schema {

std::expected<contracts::day::TaskProjection, sql::StoreFailure> decode_current_task_row(
    CurrentTaskRow row) {
  auto parsed = json::from_text<contracts::day::TaskProjection>(row.projection_json);
  if (!parsed) return std::unexpected(sql::StoreFailure::Invalid);
  const contracts::day::TaskProjection& task = *parsed;
  const auto column_time = [](contracts::Timestamp at) {
    return contracts::format_timestamp(at, contracts::TimestampForm::Offset);
  };
  if (row.task_id != task.task_id.to_string() || row.task_revision < 0 ||
      static_cast<std::uint64_t>(row.task_revision) != task.task_revision ||
      row.day_id != contracts::format_date(task.day_id) ||
      row.created_at != column_time(task.created_at) ||
      row.updated_at != column_time(task.updated_at)) {
    return std::unexpected(sql::StoreFailure::Invalid);
  }
  return std::move(*parsed);
}

std::expected<CurrentTaskRow, sql::StoreFailure> current_task_row_of(const sql::Statement& s) {
  using sql::mapped;
  CurrentTaskRow row;
  row.task_id = TRY(mapped(s.column_text(0)));
  row.task_revision = TRY(mapped(s.column_int64(1)));
  row.day_id = TRY(mapped(s.column_text(2)));
  row.created_at = TRY(mapped(s.column_text(3)));
  row.updated_at = TRY(mapped(s.column_text(4)));
  row.projection_json = TRY(mapped(s.column_text(5)));
  return row;
}

std::expected<void, sql::StoreFailure> refuse_dangling_pointers(sql::Connection& db) {
  // The pointers' foreign key keeps a passed scan true until the connection
  // says otherwise.
  if (db.still_holds("task_current")) return {};
  sql::Statement s = TRY(sql::mapped(db.prepare(
      "SELECT EXISTS (SELECT 1 FROM task_current AS current LEFT JOIN task_versions AS version "
      "ON version.task_id = current.task_id AND version.task_revision = current.task_revision "
      "WHERE version.task_id IS NULL)")));
  TRY(sql::mapped(s.step_row()));
  const std::int64_t dangling = TRY(sql::mapped(s.column_int64(0)));
  if (dangling != 0) return std::unexpected(sql::StoreFailure::Invalid);
  db.note_passed("task_current");  // with `s` open: the snapshot it scanned
  return {};
}

}  // namespace kova::task_schema
