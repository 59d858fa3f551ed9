// The checks of a journaled day-task creation in the earlier form, run while
// the store still holds the legacy layout (migrations 1 to 3), and the steps
// that convert that layout into the version tables (migration 4).
//
//   TRY(validate_legacy_evidence_binding(record.prepared, evidence));
//   TRY(validate_legacy_task_creator(db, record.prepared, evidence));
//   if (succeeded) TRY(validate_legacy_projection_cross_copy(db, record.projection));
//
// The checks only read, under the caller's lock and inside the caller's
// transaction. A rule violation is `Invalid`; SQL failures are mapped.
#pragma once

#include <expected>
#include <optional>

#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::contracts {
struct PreparedEffect;
class Projection;
namespace day {
struct Evidence;
}  // namespace day
}  // namespace kova::contracts

namespace kova::task_schema {

// Evidence in the earlier creation form must be of the operation whose
// prepared effect is `prepared`, and that operation must have created its
// task's legacy row. Evidence in the current form is refused here: the
// legacy layout never holds it. The earlier form's branch of
// task_storage::validate_legacy_storage_binding, which the store calls
// directly while the journal still holds only that form.
[[nodiscard]] std::expected<void, sql::StoreFailure> validate_legacy_task_creator(
    sql::Connection& db, const contracts::PreparedEffect& prepared,
    const contracts::day::Evidence& evidence);

// The earlier creation form observes exactly the prepared task creation: the
// same operation, effect, task, day, title and due time; a task open at
// revision 0, never completed, created and updated when observed; and
// listed in the evidence's day.
[[nodiscard]] std::expected<void, sql::StoreFailure> validate_legacy_evidence_binding(
    const contracts::PreparedEffect& prepared, const contracts::day::Evidence& evidence);

// Every task of a stored day projection is its legacy row: the row exists,
// is of that day, and its record converts into the listed task. No
// projection passes; a projection that is not a day is refused.
[[nodiscard]] std::expected<void, sql::StoreFailure> validate_legacy_projection_cross_copy(
    sql::Connection& db, const std::optional<contracts::Projection>& projection);

// Gives every legacy task its first version and current pointer and
// rewrites its legacy row into today's projection text, proving each
// against its creation evidence. One row per query, in task order.
[[nodiscard]] std::expected<void, sql::StoreFailure> backfill_task_versions(sql::Connection& db);

// Rewrites every journaled creation in the earlier form into today's
// creation evidence and, for a success, its task proof projection, proving
// each against the version the backfill wrote. One row per query, in
// operation order.
[[nodiscard]] std::expected<void, sql::StoreFailure> rewrite_legacy_day_proofs(sql::Connection& db);

}  // namespace kova::task_schema
