// The workflow run tables as the store reads and writes them: the values the
// store's workflow methods exchange (gate decisions, waits, outcomes), the
// binding text codec, the row readers that turn rows of `workflow_runs`,
// `workflow_steps` and `workflow_decisions` into values and refuse damaged
// data, and every statement of the store's workflow methods, each run on
// the caller's connection (the store holds its lock and converts failures).
//
//   RawRunRow run = TRY(read_run_row(select));          // positions 1..7
//   std::vector<RawStepRow> steps = ...;                // ordered by ordinal
//   WorkflowRun value = TRY(run_from_rows(run_id, run, steps));
//
// The sources: run_records (run read and insert, run and step row readers),
// step_progress (step links and progress, run state), review_decisions
// (decision insert and application), decision_consumption (decision and
// definition readers, waits), wakeups (due waits and live runs) and
// workflows_run_columns (run listings, step conversion, binding and time
// texts).
//
// Every time these tables hold is the fixed-width time text
// (2026-03-01T08:15:00.000Z) so that statements compare times as text.
// Stored state texts are read exactly (contracts::workflow::*_from_name);
// any other text is `Invalid`. A column outside the width it is read into
// is the binding's range failure, which maps to `Unavailable`.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/contracts/ids.h"
#include "kova/contracts/request_binding.h"
#include "kova/contracts/timestamp.h"
#include "kova/contracts/workflow.h"
#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
class Statement;
}  // namespace kova::sql

namespace kova::work_storage::execution {
struct Binding;
}  // namespace kova::work_storage::execution

namespace kova::routine_storage {

using sql::StoreFailure;
namespace wf = kova::contracts::workflow;

enum class GateChoice : std::uint8_t { Approve, Decline };

// "approve" or "decline".
[[nodiscard]] std::string_view name(GateChoice choice) noexcept;

// The user's answer at a gate, stored unconsumed and applied at once.
struct WorkflowGateDecision {
  contracts::RequestBinding action_binding;  // SHA-256 of the definition's compact JSON
  contracts::Uuid decision_id;
  contracts::Uuid run_id;
  std::uint32_t expected_revision = 0;
  contracts::Timestamp expires_at;
  std::uint8_t step_ordinal = 0;
  GateChoice choice = GateChoice::Approve;
  friend bool operator==(const WorkflowGateDecision&, const WorkflowGateDecision&) = default;
};

enum class GateDecisionOutcome : std::uint8_t { Applied, Mismatch, Expired, Missing };

enum class WaitKind : std::uint8_t { Time, User };

// "time" or "user".
[[nodiscard]] std::string_view name(WaitKind kind) noexcept;

// What parks a run: a time to wake it at, or the user's answer.
struct WorkflowWait {
  WaitKind kind = WaitKind::Time;
  contracts::Timestamp wake_at;
  friend bool operator==(const WorkflowWait&, const WorkflowWait&) = default;
};

// The fixed-width time text: UTC, exactly three fractional digits, "Z".
[[nodiscard]] std::string time_text(contracts::Timestamp instant);

// 64 lower-case hexadecimal digits.
[[nodiscard]] std::string binding_text(const contracts::RequestBinding& binding);
// The binding of 64 hexadecimal digits of either case; none otherwise.
[[nodiscard]] std::optional<contracts::RequestBinding> binding_from_text(
    std::string_view text) noexcept;

// The action binding of a definition: SHA-256 of its compact JSON text.
[[nodiscard]] contracts::RequestBinding action_binding(const wf::WorkflowDefinition& definition);

// ---- row readers (one row of a prepared statement, by column position).
// An integer past the width it is read in fails the read as the binding's
// range failure (Unavailable); the rules of the values are checked after.

// `workflow_runs`: run_id (not read), definition_id, definition_version,
// revision, state, definition_json, created_at, updated_at.
struct RawRunRow {
  std::string definition_id;
  std::uint16_t definition_version = 0;
  std::uint32_t revision = 0;
  std::string state;
  std::string definition_json;
  std::string created_at;
  std::string updated_at;
};
[[nodiscard]] std::expected<RawRunRow, StoreFailure> read_run_row(const sql::Statement& row);

// `workflow_steps`: ordinal, state, operation_id, intent_id, request_binding.
struct RawStepRow {
  std::uint8_t ordinal = 0;
  std::string state;
  std::optional<std::string> operation_id;
  std::optional<std::string> intent_id;
  std::optional<std::string> request_binding;
};
[[nodiscard]] std::expected<RawStepRow, StoreFailure> read_step_row(const sql::Statement& row);

// `workflow_decisions`: decision_id (not read), run_id, step_ordinal,
// expected_revision, action_binding, decision, expires_at, consumed_at.
struct RawDecisionRow {
  std::string run_id;
  std::uint8_t step_ordinal = 0;
  std::uint32_t expected_revision = 0;
  std::string action_binding;
  std::string decision;
  std::string expires_at;
  std::optional<std::string> consumed_at;
};
[[nodiscard]] std::expected<RawDecisionRow, StoreFailure> read_decision_row(
    const sql::Statement& row);

// The step of a raw row: ordinal at most 15, a known state, UUID links and
// binding text; `Invalid` at the first break.
[[nodiscard]] std::expected<wf::WorkflowRunStep, StoreFailure> step_from_row(const RawStepRow& row);

// The stored definition: strict JSON of the definition form; `Invalid`.
[[nodiscard]] std::expected<wf::WorkflowDefinition, StoreFailure> definition_from_text(
    std::string_view text);

// The run of a run row and its step rows (in ordinal order), built with
// WorkflowRun::try_new; any column that does not parse or a refused run is
// `Invalid`.
[[nodiscard]] std::expected<wf::WorkflowRun, StoreFailure> run_from_rows(
    const contracts::Uuid& run_id, const RawRunRow& run, std::span<const RawStepRow> steps);

// ---- statements on the caller's connection. A write of several
// statements runs in one "BEGIN IMMEDIATE" transaction and is a
// compare-and-set on the run's revision; what does not commit is rolled
// back by the transaction guard. The single statements run in autocommit.

// The run with its steps, read in one deferred transaction; none without
// the row.
[[nodiscard]] std::expected<std::optional<wf::WorkflowRun>, StoreFailure> workflow_run(
    sql::Connection& db, const contracts::Uuid& run_id);

// Inserts the run and its steps; each operation step's derived intent and
// the run itself are bound to `work` when the store is bound to a work item.
[[nodiscard]] std::expected<void, StoreFailure> insert_workflow_run(
    sql::Connection& db, const wf::WorkflowRun& run, const wf::WorkflowDefinition& definition,
    const std::optional<work_storage::execution::Binding>& work);

// The operation and intent linked to a step; none without the row or while
// either link is NULL. `Invalid` for a link that is not a UUID.
[[nodiscard]] std::expected<std::optional<std::pair<contracts::Uuid, contracts::Uuid>>,
                            StoreFailure>
workflow_step_link(sql::Connection& db, const contracts::Uuid& run_id, std::uint8_t ordinal);

// Links a "pending" step to its operation and moves the run to "running"
// under the new revision, keeping its updated_at. False when the step was
// not pending or the revision did not match (the step stays pending).
[[nodiscard]] std::expected<bool, StoreFailure> link_workflow_step(
    sql::Connection& db, const contracts::Uuid& run_id, std::uint8_t ordinal,
    std::uint32_t expected_revision, const contracts::Uuid& operation_id,
    const contracts::Uuid& intent_id, const contracts::RequestBinding& request_binding,
    std::uint32_t new_revision);

// Moves an open step to `step_state` and a live run to `run_state` under the
// new revision; false, with nothing changed, when either does not apply.
[[nodiscard]] std::expected<bool, StoreFailure> advance_workflow_step(
    sql::Connection& db, const contracts::Uuid& run_id, std::uint8_t ordinal,
    wf::WorkflowStepState step_state, wf::WorkflowRunState run_state,
    std::uint32_t expected_revision, std::uint32_t new_revision, contracts::Timestamp now);

// Compare-and-set of the run's state and revision on any state; updated_at
// never moves back. True when the row changed.
[[nodiscard]] std::expected<bool, StoreFailure> set_workflow_run_state(
    sql::Connection& db, const contracts::Uuid& run_id, wf::WorkflowRunState state,
    std::uint32_t expected_revision, std::uint32_t new_revision, contracts::Timestamp now);

// Stores the decision unconsumed; a repeated id, a run without its row or a
// value outside the table's rules is `Invalid`.
[[nodiscard]] std::expected<void, StoreFailure> insert_workflow_decision(
    sql::Connection& db, const WorkflowGateDecision& decision);

// Consumes the stored decision and applies it to its gate step and run
// (Approve: step "completed", run "running"; Decline: step "skipped", run
// "cancelled"; the revision counted up, the waits deleted). Any outcome but
// Applied changes nothing.
[[nodiscard]] std::expected<GateDecisionOutcome, StoreFailure> apply_workflow_gate_decision(
    sql::Connection& db, const WorkflowGateDecision& decision, contracts::Timestamp now);

// True when the decision is stored and not yet consumed.
[[nodiscard]] std::expected<bool, StoreFailure> workflow_decision_open(
    sql::Connection& db, const contracts::Uuid& decision_id);

// Replaces the run's waits (a second wait of one kind is absorbed).
[[nodiscard]] std::expected<void, StoreFailure> set_workflow_waits(
    sql::Connection& db, const contracts::Uuid& run_id, std::span<const WorkflowWait> waits);

// ---- run id listings, in the statement's row order; an id that is not a
// UUID ends the listing with `Invalid`.

// The newest runs (at most 64), and the newest social ones, live first.
[[nodiscard]] std::expected<std::vector<contracts::Uuid>, StoreFailure> recent_workflow_runs(
    sql::Connection& db, std::uint32_t limit);
[[nodiscard]] std::expected<std::vector<contracts::Uuid>, StoreFailure> recent_social_workflow_runs(
    sql::Connection& db, std::uint32_t limit);
// The runs whose time wait is due at `now`, earliest first.
[[nodiscard]] std::expected<std::vector<contracts::Uuid>, StoreFailure> workflow_waits_due(
    sql::Connection& db, contracts::Timestamp now, std::uint32_t limit);
// The runs not "completed", "failed" or "cancelled", oldest first.
[[nodiscard]] std::expected<std::vector<contracts::Uuid>, StoreFailure> nonterminal_workflow_runs(
    sql::Connection& db, std::uint32_t limit);

}  // namespace kova::routine_storage
