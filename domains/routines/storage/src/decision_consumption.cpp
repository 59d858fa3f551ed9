// What a decision's application reads and what it consumes: the decision
// row, the stored definition, whether a decision is still open, and the
// run's waits.
#include "kova/contracts/json/workflow.h"
#include "kova/json/api.h"
#include "kova/routine_storage/workflows.h"
#include "kova/sql/transaction.h"
#include "workflows_run_columns.h"

namespace kova::routine_storage {

namespace c = kova::contracts;
using columns::run_write;
using sql::mapped;

std::expected<RawDecisionRow, StoreFailure> read_decision_row(const sql::Statement& row) {
  RawDecisionRow raw;
  raw.run_id = TRY(mapped(row.column_text(1)));
  raw.step_ordinal = TRY(mapped(row.column_int<std::uint8_t>(2)));
  raw.expected_revision = TRY(mapped(row.column_int<std::uint32_t>(3)));
  raw.action_binding = TRY(mapped(row.column_text(4)));
  raw.decision = TRY(mapped(row.column_text(5)));
  raw.expires_at = TRY(mapped(row.column_text(6)));
  raw.consumed_at = TRY(mapped(row.column_optional_text(7)));
  return raw;
}

std::expected<wf::WorkflowDefinition, StoreFailure> definition_from_text(std::string_view text) {
  auto definition = json::from_text<wf::WorkflowDefinition>(text);
  if (!definition) return std::unexpected(StoreFailure::Invalid);
  return std::move(*definition);
}

std::expected<bool, StoreFailure> workflow_decision_open(sql::Connection& db,
                                                         const c::Uuid& decision_id) {
  sql::Statement select = TRY(mapped(db.prepare(
      "SELECT 1 FROM workflow_decisions WHERE decision_id = ?1 AND consumed_at IS NULL")));
  TRY(mapped(select.bind(decision_id.to_string())));
  return TRY(mapped(select.step()));
}

std::expected<void, StoreFailure> set_workflow_waits(sql::Connection& db, const c::Uuid& run_id,
                                                     std::span<const WorkflowWait> waits) {
  sql::Transaction tx = TRY(mapped(sql::Transaction::begin(db, sql::TransactionKind::Immediate)));
  const std::string id = run_id.to_string();
  TRY(run_write(db, "DELETE FROM workflow_waits WHERE run_id = ?1", id));
  // Only a second wait of one kind is absorbed; a wait the table refuses
  // fails the whole replacement, so a run is never left without its wake.
  for (const WorkflowWait& wait : waits) {
    TRY(run_write(db,
                  "INSERT INTO workflow_waits (run_id, kind, wake_at) VALUES (?1, ?2, ?3) "
                  "ON CONFLICT(run_id, kind) DO NOTHING",
                  id, name(wait.kind), time_text(wait.wake_at)));
  }
  return mapped(tx.commit());
}

}  // namespace kova::routine_storage
