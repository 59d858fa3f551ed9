// Workflow runs in the store: each method holds the store's mutex for its
// whole run and hands the connection to the workflow tables' statements
// (kova/routine_storage/workflows.h). The run reads and listings, the insert
// and the step, gate and wait changes answer the store's `StoreError`; the
// step link, the run state and the decision insert answer `StoreFailure`.

#include "kova/routine_storage/workflows.h"

#include <optional>
#include <utility>
#include <vector>

#include "kova/sql/vocabulary.h"
#include "kova/store/sqlite_store.h"
#include "kova/work_storage/execution.h"

namespace kova::store {
namespace {

namespace c = kova::contracts;
namespace wf = kova::contracts::workflow;
namespace rs = kova::routine_storage;
using rs::GateDecisionOutcome;
using sql::StoreFailure;

// Copies the store's binding into the type the work storage takes; a store bound to no work gives
// none.
std::optional<work_storage::execution::Binding> workflow_work_binding(
    const std::optional<WorkBinding>& work) {
  if (!work) return std::nullopt;
  return work_storage::execution::Binding{work->work_id, work->revision};
}

}  // namespace

// Only the error is converted; an empty optional is a success and reaches the caller as such.
std::expected<std::optional<wf::WorkflowRun>, sql::StoreError> SqliteStore::workflow_run(
    const c::Uuid& run_id) const {
  return sql::converted<sql::StoreError>(
      with_connection([&](sql::Connection& db) { return rs::workflow_run(db, run_id); }));
}

std::expected<void, sql::StoreError> SqliteStore::insert_workflow_run(
    const wf::WorkflowRun& run, const wf::WorkflowDefinition& definition) const {
  // The binding comes from the store object and not from the arguments, so inserting the same run
  // through a store bound to other work hands on another binding.
  const auto binding = workflow_work_binding(work_);
  return sql::converted<sql::StoreError>(with_connection(
      [&](sql::Connection& db) { return rs::insert_workflow_run(db, run, definition, binding); }));
}

// The two revisions share one type, as do the two identifiers after `ordinal`, so swapped
// arguments would still compile. The expected revision stands before the identifiers and the new
// one comes last, both here and in the call below.
std::expected<bool, sql::StoreError> SqliteStore::link_workflow_step(
    const c::Uuid& run_id, std::uint8_t ordinal, std::uint32_t expected_revision,
    const c::Uuid& operation_id, const c::Uuid& intent_id, const c::RequestBinding& request_binding,
    std::uint32_t new_revision) const {
  return sql::converted<sql::StoreError>(with_connection([&](sql::Connection& db) {
    return rs::link_workflow_step(db, run_id, ordinal, expected_revision, operation_id, intent_id,
                                  request_binding, new_revision);
  }));
}

// Step state and run state travel in one call and so under one hold of the mutex;
// set_workflow_run_state is the call that takes no step. Both revisions are chosen by the caller,
// and none is worked out here.
std::expected<bool, sql::StoreError> SqliteStore::advance_workflow_step(
    const c::Uuid& run_id, std::uint8_t ordinal, wf::WorkflowStepState step_state,
    wf::WorkflowRunState run_state, std::uint32_t expected_revision, std::uint32_t new_revision,
    c::Timestamp now) const {
  return sql::converted<sql::StoreError>(with_connection([&](sql::Connection& db) {
    return rs::advance_workflow_step(db, run_id, ordinal, step_state, run_state, expected_revision,
                                     new_revision, now);
  }));
}

// The outcome is the success value, so a caller has to look at it as well as at the error: a call
// without an error does not by itself tell which outcome the decision had.
std::expected<GateDecisionOutcome, sql::StoreError> SqliteStore::apply_workflow_gate_decision(
    const rs::WorkflowGateDecision& decision, c::Timestamp now) const {
  return sql::converted<sql::StoreError>(with_connection(
      [&](sql::Connection& db) { return rs::apply_workflow_gate_decision(db, decision, now); }));
}

// The waits are a view of the caller's array, needed only until the call returns. An empty span is
// handed on like any other.
std::expected<void, sql::StoreError> SqliteStore::set_workflow_waits(
    const c::Uuid& run_id, std::span<const rs::WorkflowWait> waits) const {
  return sql::converted<sql::StoreError>(with_connection(
      [&](sql::Connection& db) { return rs::set_workflow_waits(db, run_id, waits); }));
}

// Gives identifiers, not runs. Reading each one through workflow_run takes the mutex anew, so a
// run may have changed since it was listed.
std::expected<std::vector<c::Uuid>, sql::StoreError> SqliteStore::recent_workflow_runs(
    std::uint32_t limit) const {
  return sql::converted<sql::StoreError>(
      with_connection([&](sql::Connection& db) { return rs::recent_workflow_runs(db, limit); }));
}

std::expected<std::vector<c::Uuid>, sql::StoreError> SqliteStore::recent_social_workflow_runs(
    std::uint32_t limit) const {
  return sql::converted<sql::StoreError>(with_connection(
      [&](sql::Connection& db) { return rs::recent_social_workflow_runs(db, limit); }));
}

// Takes the moment to judge by from the caller, so one pass can use the same `now` here and in the
// step and gate changes that follow.
std::expected<std::vector<c::Uuid>, sql::StoreError> SqliteStore::workflow_waits_due(
    c::Timestamp now, std::uint32_t limit) const {
  return sql::converted<sql::StoreError>(
      with_connection([&](sql::Connection& db) { return rs::workflow_waits_due(db, now, limit); }));
}

std::expected<std::vector<c::Uuid>, sql::StoreError> SqliteStore::nonterminal_workflow_runs(
    std::uint32_t limit) const {
  return sql::converted<sql::StoreError>(with_connection(
      [&](sql::Connection& db) { return rs::nonterminal_workflow_runs(db, limit); }));
}

// Answers StoreFailure, the error the statements already give, so nothing is converted. Both
// halves of the pair have the same type, and only their order tells them apart.
std::expected<std::optional<std::pair<c::Uuid, c::Uuid>>, StoreFailure>
SqliteStore::workflow_step_link(const c::Uuid& run_id, std::uint8_t ordinal) const {
  return with_connection(
      [&](sql::Connection& db) { return rs::workflow_step_link(db, run_id, ordinal); });
}

// The new revision is not derived from the expected one, so the caller must supply a matching
// pair. The bool has to be read even when there is no error.
std::expected<bool, StoreFailure> SqliteStore::set_workflow_run_state(
    const c::Uuid& run_id, wf::WorkflowRunState state, std::uint32_t expected_revision,
    std::uint32_t new_revision, c::Timestamp now) const {
  return with_connection([&](sql::Connection& db) {
    return rs::set_workflow_run_state(db, run_id, state, expected_revision, new_revision, now);
  });
}

// Takes the same decision type as apply_workflow_gate_decision but neither a time nor an outcome,
// so success says nothing about how a gate was decided.
std::expected<void, StoreFailure> SqliteStore::insert_workflow_decision(
    const rs::WorkflowGateDecision& decision) const {
  return with_connection(
      [&](sql::Connection& db) { return rs::insert_workflow_decision(db, decision); });
}

}  // namespace kova::store
