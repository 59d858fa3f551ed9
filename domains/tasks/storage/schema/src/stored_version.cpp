/*
 * Fetches one stored task version by task id and revision, and gives it with the operation and day
 * revision it was written under. A missing row or a projection that does not parse is Invalid.
 * Nothing else in `named` is compared here; verify_strict_day_proofs does that with the result.
 */
#include "kova/task_schema/stored_version.h"

#include <utility>

#include "kova/base/try.h"
#include "kova/contracts/json/day.h"
#include "kova/json/api.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"

namespace kova::task_schema {

using contracts::day::TaskProjection;
using sql::mapped;
using sql::StoreFailure;

std::expected<StoredTaskVersion, StoreFailure> read_task_version(sql::Connection& db,
                                                                 const TaskProjection& named) {
  // Refused before the cast to a signed integer for binding.
  if (named.task_revision > kMaxStoredRevision) return std::unexpected(StoreFailure::Invalid);
  sql::StatementLease s =
      TRY(mapped(db.prepare_cached("SELECT operation_id, day_revision, projection_json FROM "
                                   "task_versions WHERE task_id = ?1 AND task_revision = ?2")));
  TRY(mapped(s->bind(named.task_id.to_string(), static_cast<std::int64_t>(named.task_revision))));
  if (!TRY(mapped(s->step()))) return std::unexpected(StoreFailure::Invalid);
  std::string operation_id = TRY(mapped(s->column_text(0)));
  const std::int64_t day_revision = TRY(mapped(s->column_int64(1)));
  // The sign is tested before the cast below, where -1 would become 18446744073709551615 and be
  // reported as Invalid instead of Unavailable.
  if (day_revision < 0) return std::unexpected(StoreFailure::Unavailable);
  if (static_cast<std::uint64_t>(day_revision) > kMaxStoredRevision) {
    return std::unexpected(StoreFailure::Invalid);
  }
  auto projection = json::from_text<TaskProjection>(TRY(mapped(s->column_text_view(2))));
  if (!projection) return std::unexpected(StoreFailure::Invalid);
  return StoredTaskVersion{std::move(operation_id), std::move(*projection),
                           static_cast<std::uint64_t>(day_revision)};
}

}  // namespace kova::task_schema
