// The journal's side of work provenance: which work item an admitted intent
// was started for (`work_intake`), and the end of such an operation.
//
// Whether a work item is active at a revision, and the event that records
// an operation's end in the item's history, belong to the work storage,
// which cannot answer either yet. Until it can, every step that would need
// them is refused with `Stale` and nothing is written; operations that no
// work item started are not touched.

#include "journal_internal.h"
#include "journal_statements.h"
#include "kova/base/try.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"

namespace kova::store::journal {
namespace {

using sql::mapped;

std::expected<bool, StoreFailure> intake_table_exists(Connection& db) {
  auto statement_handle =
      TRY(prepare(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'work_intake'"));
  sql::Statement& statement = *statement_handle;
  return mapped(statement.step());
}

struct IntakeRow {
  std::string work_id;
  std::int64_t revision = 0;
};

std::expected<std::optional<IntakeRow>, StoreFailure> intake_row(Connection& db,
                                                                 const IntentId& intent_id) {
  auto statement_handle =
      TRY(prepare(db, "SELECT work_id, revision FROM work_intake WHERE intent_id = ?1"));
  sql::Statement& statement = *statement_handle;
  TRY(mapped(statement.bind(intent_id.to_string())));
  if (!TRY(mapped(statement.step()))) return std::optional<IntakeRow>();
  return std::optional<IntakeRow>(
      IntakeRow{TRY(mapped(statement.column_text(0))), TRY(mapped(statement.column_int64(1)))});
}

}  // namespace

std::expected<void, StoreFailure> bind_intake(Connection& db,
                                              const std::optional<WorkBinding>& work,
                                              const IntentId& intent_id) {
  if (!TRY(intake_table_exists(db))) {
    if (work) return std::unexpected(StoreFailure::Invalid);
    return {};
  }
  const auto row = TRY(intake_row(db, intent_id));
  if (!row && !work) return {};
  if (row && work &&
      (row->work_id != work->work_id.to_string() ||
       row->revision != static_cast<std::int64_t>(work->revision))) {
    return std::unexpected(StoreFailure::Stale);
  }
  // Needs the item's current revision, which the work storage cannot read yet.
  return std::unexpected(StoreFailure::Stale);
}

std::expected<void, StoreFailure> observe_terminal(Connection& db, const IntentId& intent_id,
                                                   const Receipt&) {
  if (!TRY(intake_table_exists(db))) return {};
  if (!TRY(intake_row(db, intent_id))) return {};
  // The item's history has no writer for an operation's end yet.
  return std::unexpected(StoreFailure::Stale);
}

}  // namespace kova::store::journal
