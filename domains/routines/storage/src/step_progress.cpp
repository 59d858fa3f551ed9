// Workflow step progress: a step's link to its operation, linking and
// advancing steps, and the run state's compare-and-set.
#include "kova/routine_storage/workflows.h"
#include "kova/sql/transaction.h"
#include "workflows_run_columns.h"

namespace kova::routine_storage {

namespace c = kova::contracts;
using columns::run_write;
using sql::mapped;

// Gives both ids or nothing: a missing step row and a row with either id null both read as
// nullopt. An id text that is present but not a canonical UUID fails the call instead.
std::expected<std::optional<std::pair<c::Uuid, c::Uuid>>, StoreFailure> workflow_step_link(
    sql::Connection& db, const c::Uuid& run_id, std::uint8_t ordinal) {
  sql::Statement select = TRY(mapped(db.prepare(
      "SELECT operation_id, intent_id FROM workflow_steps WHERE run_id = ?1 AND ordinal = ?2")));
  TRY(mapped(select.bind(run_id.to_string(), static_cast<std::int64_t>(ordinal))));
  if (!TRY(mapped(select.step()))) return std::nullopt;
  const auto operation = TRY(mapped(select.column_optional_text(0)));
  const auto intent = TRY(mapped(select.column_optional_text(1)));
  if (!operation || !intent) return std::nullopt;
  return std::pair{TRY(columns::uuid_column(*operation)), TRY(columns::uuid_column(*intent))};
}

// Links a pending step and moves its run to "running", both or neither. False means that the step
// was not pending or that the run was no longer at expected_revision.
std::expected<bool, StoreFailure> link_workflow_step(
    sql::Connection& db, const c::Uuid& run_id, std::uint8_t ordinal,
    std::uint32_t expected_revision, const c::Uuid& operation_id, const c::Uuid& intent_id,
    const c::RequestBinding& request_binding, std::uint32_t new_revision) {
  // Immediate takes the write lock at the start, so no other connection can write between the step
  // update, the read of updated_at and the run update.
  sql::Transaction tx = TRY(mapped(sql::Transaction::begin(db, sql::TransactionKind::Immediate)));
  const std::string id = run_id.to_string();
  const std::int64_t linked = TRY(run_write(
      db,
      "UPDATE workflow_steps SET state = 'operationLinked', operation_id = ?3, intent_id = "
      "?4, request_binding = ?5 WHERE run_id = ?1 AND ordinal = ?2 AND state = 'pending'",
      id, static_cast<std::int64_t>(ordinal), operation_id.to_string(), intent_id.to_string(),
      binding_text(request_binding)));
  // No row matched, so there is nothing to undo and the commit merely ends the transaction.
  if (linked != 1) {
    TRY(mapped(tx.commit()));
    return false;
  }
  // The run's own updated_at is read and written back, so linking a step leaves that time as it
  // was.
  sql::Statement time =
      TRY(mapped(db.prepare("SELECT updated_at FROM workflow_runs WHERE run_id = ?1")));
  TRY(mapped(time.bind(id)));
  TRY(mapped(time.step_row()));
  const std::string updated_at = TRY(mapped(time.column_text(0)));
  const std::int64_t moved = TRY(
      run_write(db,
                "UPDATE workflow_runs SET revision = ?2, state = 'running', updated_at = ?3 WHERE "
                "run_id = ?1 AND revision = ?4",
                id, static_cast<std::int64_t>(new_revision), updated_at,
                static_cast<std::int64_t>(expected_revision)));
  if (moved != 1) return false;  // the guard rolls the step back to "pending"
  TRY(mapped(tx.commit()));
  return true;
}

// Sets a step and its run together, and refuses a run that has already ended. With the run at
// revision 4, a call that expects 4 and passes 5 succeeds once; repeated, it finds revision 5,
// matches no run row and returns false.
std::expected<bool, StoreFailure> advance_workflow_step(
    sql::Connection& db, const c::Uuid& run_id, std::uint8_t ordinal,
    wf::WorkflowStepState step_state, wf::WorkflowRunState run_state,
    std::uint32_t expected_revision, std::uint32_t new_revision, c::Timestamp now) {
  sql::Transaction tx = TRY(mapped(sql::Transaction::begin(db, sql::TransactionKind::Immediate)));
  const std::string id = run_id.to_string();
  const std::int64_t step = TRY(run_write(
      db,
      "UPDATE workflow_steps SET state = ?3 WHERE run_id = ?1 AND ordinal = ?2 AND state IN "
      "('pending', 'waiting', 'operationLinked')",
      id, static_cast<std::int64_t>(ordinal), wf::name(step_state)));
  // MAX keeps updated_at from going back: with 10:00:05.000 stored, a clock reading of
  // 10:00:03.000 on the same day changes nothing.
  const std::int64_t run = TRY(run_write(
      db,
      "UPDATE workflow_runs SET state = ?2, revision = ?3, updated_at = MAX(updated_at, ?4) "
      "WHERE run_id = ?1 AND revision = ?5 AND state IN ('ready', 'running', 'waitingUser', "
      "'waitingTime')",
      id, wf::name(run_state), static_cast<std::int64_t>(new_revision), time_text(now),
      static_cast<std::int64_t>(expected_revision)));
  // Both counts are tested before the commit, so a step that moved while its run did not is rolled
  // back with the transaction.
  if (step != 1 || run != 1) return false;
  TRY(mapped(tx.commit()));
  return true;
}

std::expected<bool, StoreFailure> set_workflow_run_state(sql::Connection& db, const c::Uuid& run_id,
                                                         wf::WorkflowRunState state,
                                                         std::uint32_t expected_revision,
                                                         std::uint32_t new_revision,
                                                         c::Timestamp now) {
  // One UPDATE is atomic by itself, so no transaction is opened. The revision is the only guard;
  // the run's current state is not part of the condition.
  sql::Statement update =
      TRY(mapped(db.prepare("UPDATE workflow_runs SET state = ?2, revision = ?3, updated_at = "
                            "MAX(updated_at, ?4) WHERE run_id = ?1 AND revision = ?5")));
  TRY(mapped(update.bind(run_id.to_string(), wf::name(state),
                         static_cast<std::int64_t>(new_revision), time_text(now),
                         static_cast<std::int64_t>(expected_revision))));
  return TRY(mapped(update.execute())) == 1;
}

}  // namespace kova::routine_storage
