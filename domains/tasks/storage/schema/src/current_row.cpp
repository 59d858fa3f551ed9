#include "kova/task_storage/current_row.h"

#include <utility>

#include "kova/contracts/json/day.h"
#include "kova/json/api.h"

namespace kova::task_storage {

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

}  // namespace kova::task_storage
