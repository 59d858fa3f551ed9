// Gate decisions: the action binding a decision carries, its insert, and its
// application to the run and the gate step.
#include <variant>

#include "kova/base/sha.h"
#include "kova/contracts/json/workflow.h"
#include "kova/json/api.h"
#include "kova/routine_storage/workflows.h"
#include "kova/sql/transaction.h"
#include "workflows_run_columns.h"

namespace kova::routine_storage {

namespace c = kova::contracts;
using columns::run_write;
using sql::mapped;

// The hash covers the bytes that to_json writes, not the text stored in the run. A change to that
// output, even to the order of its fields, gives another binding, and decisions stored before it
// would then end in Mismatch when applied.
c::RequestBinding action_binding(const wf::WorkflowDefinition& definition) {
  return c::RequestBinding(base::sha256(json::to_json(definition)));
}

std::expected<void, StoreFailure> insert_workflow_decision(sql::Connection& db,
                                                           const WorkflowGateDecision& decision) {
  sql::Statement insert =
      TRY(mapped(db.prepare("INSERT INTO workflow_decisions (decision_id, run_id, step_ordinal, "
                            "expected_revision, action_binding, decision, expires_at, consumed_at) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, NULL)")));
  // The arguments follow ?1 to ?7 in order. binding_text supplies the 64 lower-case digits that
  // the table's check on action_binding demands, and time_text the form that the expiry is parsed
  // from later.
  TRY(mapped(insert.bind(decision.decision_id.to_string(), decision.run_id.to_string(),
                         static_cast<std::int64_t>(decision.step_ordinal),
                         static_cast<std::int64_t>(decision.expected_revision),
                         binding_text(decision.action_binding), name(decision.choice),
                         time_text(decision.expires_at))));
  TRY(mapped(insert.execute()));
  return {};
}

// Takes the write lock before the first read, so the decision, definition and revision that are
// checked cannot be changed by another connection before the updates. For example, an approval
// with expected_revision 4 moves a run from revision 4 to 5; repeating the same call finds
// consumed_at set and returns Missing.
std::expected<GateDecisionOutcome, StoreFailure> apply_workflow_gate_decision(
    sql::Connection& db, const WorkflowGateDecision& decision, c::Timestamp now) {
  // Every outcome but Applied returns with the guard still open, which
  // rolls back: the decision stays unconsumed and the run unchanged.
  sql::Transaction tx = TRY(mapped(sql::Transaction::begin(db, sql::TransactionKind::Immediate)));
  const std::string run_id = decision.run_id.to_string();
  sql::Statement select =
      TRY(mapped(db.prepare("SELECT decision_id, run_id, step_ordinal, expected_revision, "
                            "action_binding, decision, expires_at, consumed_at FROM "
                            "workflow_decisions WHERE decision_id = ?1")));
  TRY(mapped(select.bind(decision.decision_id.to_string())));
  if (!TRY(mapped(select.step()))) return GateDecisionOutcome::Missing;
  const RawDecisionRow stored = TRY(read_decision_row(select));
  if (stored.consumed_at) return GateDecisionOutcome::Missing;
  // The binding is always compared: the answer belongs to the definition
  // the user was shown.
  if (stored.run_id != run_id || stored.step_ordinal != decision.step_ordinal ||
      stored.expected_revision != decision.expected_revision ||
      stored.action_binding != binding_text(decision.action_binding)) {
    return GateDecisionOutcome::Mismatch;
  }
  // The stored expiry decides, not the one in the caller's decision. The limit is exclusive: with
  // 08:15:00.000Z stored, an answer at 08:14:59.999Z is in time and one at 08:15:00.000Z is
  // Expired.
  const auto expires_at = c::parse_rfc3339_strict(stored.expires_at);
  if (!expires_at) return std::unexpected(StoreFailure::Invalid);
  if (!(now < expires_at->utc)) return GateDecisionOutcome::Expired;
  // Compared after the expiry, so a late answer with a different choice reports Expired, not
  // Mismatch.
  if (stored.decision != name(decision.choice)) return GateDecisionOutcome::Mismatch;
  const std::string now_text = time_text(now);
  // The decision is marked before the run and step are checked. That order is harmless because a
  // later Mismatch or failure leaves the transaction uncommitted and the mark is undone with it.
  if (TRY(run_write(db,
                    "UPDATE workflow_decisions SET consumed_at = ?2 WHERE decision_id = ?1 "
                    "AND consumed_at IS NULL",
                    decision.decision_id.to_string(), now_text)) != 1) {
    return GateDecisionOutcome::Missing;
  }
  sql::Statement definition_text =
      TRY(mapped(db.prepare("SELECT definition_json FROM workflow_runs WHERE run_id = ?1")));
  TRY(mapped(definition_text.bind(run_id)));
  TRY(mapped(definition_text.step_row()));
  const std::string stored_definition = TRY(mapped(definition_text.column_text(0)));
  const wf::WorkflowDefinition definition = TRY(definition_from_text(stored_definition));
  // Ties the answer to the definition the run holds now. The earlier comparison only showed that
  // the caller and the stored decision agree with each other.
  if (binding_text(action_binding(definition)) != stored.action_binding) {
    return GateDecisionOutcome::Mismatch;
  }
  // The bounds test must come first, since it guards the index: with two steps, ordinal 2 stops
  // here. A step that is not a WaitUser gate cannot be answered.
  if (decision.step_ordinal >= definition.steps().size() ||
      !std::holds_alternative<wf::WorkflowStepDefinition::WaitUser>(
          definition.steps()[decision.step_ordinal].value)) {
    return GateDecisionOutcome::Mismatch;
  }
  const bool approve = decision.choice == GateChoice::Approve;
  // Matching on the expected revision makes a decision taken against an older state of the run
  // fail. MAX compares the fixed-width time texts, so a clock that went back leaves updated_at
  // where it was. Blocked and finished runs match no row.
  if (TRY(run_write(db,
                    "UPDATE workflow_runs SET state = ?2, revision = revision + 1, updated_at "
                    "= MAX(updated_at, ?3) WHERE run_id = ?1 AND revision = ?4 AND state IN "
                    "('ready', 'running', 'waitingUser', 'waitingTime')",
                    run_id, approve ? "running" : "cancelled", now_text,
                    static_cast<std::int64_t>(decision.expected_revision))) != 1) {
    return GateDecisionOutcome::Mismatch;
  }
  // Only an open step without an operation can be settled by an answer. If none matches, the run
  // update just made is rolled back too, so run and step change together.
  if (TRY(run_write(db,
                    "UPDATE workflow_steps SET state = ?3 WHERE run_id = ?1 AND ordinal = ?2 "
                    "AND state IN ('pending', 'waiting') AND operation_id IS NULL",
                    run_id, static_cast<std::int64_t>(decision.step_ordinal),
                    approve ? "completed" : "skipped")) != 1) {
    return GateDecisionOutcome::Mismatch;
  }
  // Removes waits of both kinds, so an old time wait cannot list the run as due after the answer.
  // The row count is ignored because a run may have no waits.
  TRY(run_write(db, "DELETE FROM workflow_waits WHERE run_id = ?1", run_id));
  TRY(mapped(tx.commit()));
  return GateDecisionOutcome::Applied;
}

}  // namespace kova::routine_storage
