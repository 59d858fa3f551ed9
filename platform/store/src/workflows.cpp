// Workflow runs in the store: reading and inserting a run with its steps,
// linking and advancing steps, applying a gate decision, the run's waits
// and the run listings. Each method holds the store's mutex for its whole
// run; every write is a compare-and-set on the run's revision inside one
// "BEGIN IMMEDIATE" transaction, and whatever does not commit is rolled
// back by the transaction guard.

#include "kova/routine_storage/workflows.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kova/base/try.h"
#include "kova/contracts/json/workflow.h"
#include "kova/contracts/work.h"
#include "kova/contracts/workflow.h"
#include "kova/json/api.h"
#include "kova/sql/statement.h"
#include "kova/sql/transaction.h"
#include "kova/sql/vocabulary.h"
#include "kova/store/sqlite_store.h"
#include "kova/work_storage/error.h"
#include "kova/work_storage/execution.h"

namespace kova::store {
namespace {

namespace c = kova::contracts;
namespace wf = kova::contracts::workflow;
namespace rs = kova::routine_storage;
using rs::GateDecisionOutcome;
using sql::mapped;
using sql::StoreFailure;

constexpr std::uint32_t kRecentRunsCap = 64;

std::expected<std::int64_t, StoreFailure> run_write(sql::Connection& db, std::string_view text,
                                                    const auto&... values) {
  sql::Statement statement = TRY(mapped(db.prepare(text)));
  TRY(mapped(statement.bind(values...)));
  return mapped(statement.execute());
}

std::optional<work_storage::execution::Binding> workflow_work_binding(
    const std::optional<WorkBinding>& work) {
  if (!work) return std::nullopt;
  return work_storage::execution::Binding{work->work_id, work->revision};
}

std::expected<void, StoreFailure> work_result(std::expected<void, work_storage::StorageError> r) {
  if (!r) return std::unexpected(work_storage::store_failure(r.error()));
  return {};
}

// The run ids of a listing's rows, in row order. The ids are read as text
// and parsed once the statement is done: the first that is not a UUID is
// stored data that breaks the table's rule (Invalid), never a passing
// outage, since that run can never be loaded or woken again.
std::expected<std::vector<c::Uuid>, StoreFailure> listed_runs(sql::Connection& db,
                                                              std::string_view query,
                                                              const auto&... values) {
  sql::Statement select = TRY(mapped(db.prepare(query)));
  TRY(mapped(select.bind(values...)));
  std::vector<std::string> texts;
  while (TRY(mapped(select.step()))) texts.push_back(TRY(mapped(select.column_text(0))));
  std::vector<c::Uuid> ids;
  ids.reserve(texts.size());
  for (const std::string& text : texts) {
    const auto id = c::Uuid::parse_canonical(text);
    if (!id) return std::unexpected(StoreFailure::Invalid);
    ids.push_back(*id);
  }
  return ids;
}

}  // namespace

std::expected<std::optional<wf::WorkflowRun>, sql::StoreError> SqliteStore::workflow_run(
    const c::Uuid& run_id) const {
  return sql::converted<sql::StoreError>(with_connection([&](sql::Connection& db)
                             -> std::expected<std::optional<wf::WorkflowRun>, StoreFailure> {
    sql::Transaction tx = TRY(mapped(sql::Transaction::begin(db, sql::TransactionKind::Deferred)));
    const std::string id = run_id.to_string();
    sql::Statement select =
        TRY(mapped(db.prepare("SELECT run_id, definition_id, definition_version, revision, state, "
                              "definition_json, created_at, updated_at FROM workflow_runs WHERE "
                              "run_id = ?1")));
    TRY(mapped(select.bind(id)));
    if (!TRY(mapped(select.step()))) {
      TRY(mapped(tx.commit()));
      return std::nullopt;
    }
    const rs::RawRunRow run = TRY(rs::read_run_row(select));
    sql::Statement steps = TRY(
        mapped(db.prepare("SELECT ordinal, state, operation_id, intent_id, request_binding FROM "
                          "workflow_steps WHERE run_id = ?1 ORDER BY ordinal")));
    TRY(mapped(steps.bind(id)));
    std::vector<rs::RawStepRow> rows;
    while (TRY(mapped(steps.step()))) rows.push_back(TRY(rs::read_step_row(steps)));
    wf::WorkflowRun value = TRY(rs::run_from_rows(run_id, run, rows));
    TRY(mapped(tx.commit()));
    return value;
  }));
}

std::expected<void, sql::StoreError> SqliteStore::insert_workflow_run(
    const wf::WorkflowRun& run, const wf::WorkflowDefinition& definition) const {
  const std::string definition_json = json::to_json(definition);
  const std::string id = run.run_id().to_string();
  const auto binding = workflow_work_binding(work_);
  return sql::converted<sql::StoreError>(with_connection([&](sql::Connection& db)
                                                             -> std::expected<void, StoreFailure> {
    sql::Transaction tx = TRY(mapped(sql::Transaction::begin(db, sql::TransactionKind::Immediate)));
    TRY(run_write(db,
                  "INSERT INTO workflow_runs (run_id, definition_id, definition_version, "
                  "revision, state, definition_json, created_at, updated_at) VALUES (?1, ?2, "
                  "?3, ?4, ?5, ?6, ?7, ?8)",
                  id, run.definition_id().to_string(),
                  static_cast<std::int64_t>(run.definition_version()),
                  static_cast<std::int64_t>(run.revision()), wf::name(run.state()), definition_json,
                  rs::time_text(run.created_at()), rs::time_text(run.updated_at())));
    const auto& defined = definition.steps();
    for (const wf::WorkflowRunStep& step : run.steps()) {
      if (step.ordinal < defined.size()) {
        if (const auto* operation =
                std::get_if<wf::WorkflowStepDefinition::Operation>(&defined[step.ordinal].value)) {
          const c::Intent intent =
              wf::derive_step_intent(operation->intent, run.run_id(), step.ordinal);
          TRY(work_result(work_storage::execution::bind_intake(db, binding, intent.intent_id())));
        }
      }
      std::optional<std::string> operation_id;
      std::optional<std::string> intent_id;
      std::optional<std::string> request_binding;
      if (step.operation_id) operation_id = step.operation_id->to_string();
      if (step.intent_id) intent_id = step.intent_id->to_string();
      if (step.request_binding) request_binding = rs::binding_text(*step.request_binding);
      TRY(run_write(db,
                    "INSERT INTO workflow_steps (run_id, ordinal, state, operation_id, "
                    "intent_id, request_binding) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                    id, static_cast<std::int64_t>(step.ordinal), wf::name(step.state), operation_id,
                    intent_id, request_binding));
    }
    c::work::WorkRef process;
    process.v.emplace<5>(run.run_id());
    TRY(work_result(work_storage::execution::bind_process(db, binding, process)));
    return mapped(tx.commit());
  }));
}

std::expected<bool, sql::StoreError> SqliteStore::link_workflow_step(
    const c::Uuid& run_id, std::uint8_t ordinal, std::uint32_t expected_revision,
    const c::Uuid& operation_id, const c::Uuid& intent_id, const c::RequestBinding& request_binding,
    std::uint32_t new_revision) const {
  return sql::converted<sql::StoreError>(with_connection([&](sql::Connection& db)
                                                             -> std::expected<bool, StoreFailure> {
    sql::Transaction tx = TRY(mapped(sql::Transaction::begin(db, sql::TransactionKind::Immediate)));
    const std::string id = run_id.to_string();
    const std::int64_t linked = TRY(run_write(
        db,
        "UPDATE workflow_steps SET state = 'operationLinked', operation_id = ?3, intent_id = "
        "?4, request_binding = ?5 WHERE run_id = ?1 AND ordinal = ?2 AND state = 'pending'",
        id, static_cast<std::int64_t>(ordinal), operation_id.to_string(), intent_id.to_string(),
        rs::binding_text(request_binding)));
    if (linked != 1) {
      TRY(mapped(tx.commit()));
      return false;
    }
    sql::Statement time =
        TRY(mapped(db.prepare("SELECT updated_at FROM workflow_runs WHERE run_id = ?1")));
    TRY(mapped(time.bind(id)));
    TRY(mapped(time.step_row()));
    const std::string updated_at = TRY(mapped(time.column_text(0)));
    const std::int64_t moved = TRY(run_write(
        db,
        "UPDATE workflow_runs SET revision = ?2, state = 'running', updated_at = ?3 WHERE "
        "run_id = ?1 AND revision = ?4",
        id, static_cast<std::int64_t>(new_revision), updated_at,
        static_cast<std::int64_t>(expected_revision)));
    if (moved != 1) return false;  // the guard rolls the step back to "pending"
    TRY(mapped(tx.commit()));
    return true;
  }));
}

std::expected<bool, sql::StoreError> SqliteStore::advance_workflow_step(
    const c::Uuid& run_id, std::uint8_t ordinal, wf::WorkflowStepState step_state,
    wf::WorkflowRunState run_state, std::uint32_t expected_revision, std::uint32_t new_revision,
    c::Timestamp now) const {
  return sql::converted<sql::StoreError>(with_connection([&](sql::Connection& db)
                                                             -> std::expected<bool, StoreFailure> {
    sql::Transaction tx = TRY(mapped(sql::Transaction::begin(db, sql::TransactionKind::Immediate)));
    const std::string id = run_id.to_string();
    const std::int64_t step = TRY(run_write(
        db,
        "UPDATE workflow_steps SET state = ?3 WHERE run_id = ?1 AND ordinal = ?2 AND state IN "
        "('pending', 'waiting', 'operationLinked')",
        id, static_cast<std::int64_t>(ordinal), wf::name(step_state)));
    const std::int64_t run = TRY(run_write(
        db,
        "UPDATE workflow_runs SET state = ?2, revision = ?3, updated_at = MAX(updated_at, ?4) "
        "WHERE run_id = ?1 AND revision = ?5 AND state IN ('ready', 'running', 'waitingUser', "
        "'waitingTime')",
        id, wf::name(run_state), static_cast<std::int64_t>(new_revision), rs::time_text(now),
        static_cast<std::int64_t>(expected_revision)));
    if (step != 1 || run != 1) return false;
    TRY(mapped(tx.commit()));
    return true;
  }));
}

std::expected<GateDecisionOutcome, sql::StoreError> SqliteStore::apply_workflow_gate_decision(
    const rs::WorkflowGateDecision& decision, c::Timestamp now) const {
  return sql::converted<sql::StoreError>(with_connection([&](sql::Connection& db)
                             -> std::expected<GateDecisionOutcome, StoreFailure> {
    // Every outcome but Applied returns with the guard still open, which
    // rolls back: the decision stays unconsumed and the run unchanged.
    sql::Transaction tx = TRY(mapped(sql::Transaction::begin(db, sql::TransactionKind::Immediate)));
    const std::string run_id = decision.run_id.to_string();
    sql::Statement select = TRY(mapped(
        db.prepare("SELECT decision_id, run_id, step_ordinal, expected_revision, "
                   "action_binding, decision, expires_at, consumed_at FROM workflow_decisions "
                   "WHERE decision_id = ?1")));
    TRY(mapped(select.bind(decision.decision_id.to_string())));
    if (!TRY(mapped(select.step()))) return GateDecisionOutcome::Missing;
    const rs::RawDecisionRow stored = TRY(rs::read_decision_row(select));
    if (stored.consumed_at) return GateDecisionOutcome::Missing;
    // The binding is always compared: the answer belongs to the definition
    // the user was shown.
    if (stored.run_id != run_id || stored.step_ordinal != decision.step_ordinal ||
        stored.expected_revision != decision.expected_revision ||
        stored.action_binding != rs::binding_text(decision.action_binding)) {
      return GateDecisionOutcome::Mismatch;
    }
    const auto expires_at = c::parse_rfc3339_strict(stored.expires_at);
    if (!expires_at) return std::unexpected(StoreFailure::Invalid);
    if (!(now < expires_at->utc)) return GateDecisionOutcome::Expired;
    if (stored.decision != rs::name(decision.choice)) return GateDecisionOutcome::Mismatch;
    const std::string now_text = rs::time_text(now);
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
    const wf::WorkflowDefinition definition = TRY(rs::definition_from_text(stored_definition));
    if (rs::binding_text(rs::action_binding(definition)) != stored.action_binding) {
      return GateDecisionOutcome::Mismatch;
    }
    if (decision.step_ordinal >= definition.steps().size() ||
        !std::holds_alternative<wf::WorkflowStepDefinition::WaitUser>(
            definition.steps()[decision.step_ordinal].value)) {
      return GateDecisionOutcome::Mismatch;
    }
    const bool approve = decision.choice == rs::GateChoice::Approve;
    if (TRY(run_write(db,
                      "UPDATE workflow_runs SET state = ?2, revision = revision + 1, updated_at "
                      "= MAX(updated_at, ?3) WHERE run_id = ?1 AND revision = ?4 AND state IN "
                      "('ready', 'running', 'waitingUser', 'waitingTime')",
                      run_id, approve ? "running" : "cancelled", now_text,
                      static_cast<std::int64_t>(decision.expected_revision))) != 1) {
      return GateDecisionOutcome::Mismatch;
    }
    if (TRY(run_write(db,
                      "UPDATE workflow_steps SET state = ?3 WHERE run_id = ?1 AND ordinal = ?2 "
                      "AND state IN ('pending', 'waiting') AND operation_id IS NULL",
                      run_id, static_cast<std::int64_t>(decision.step_ordinal),
                      approve ? "completed" : "skipped")) != 1) {
      return GateDecisionOutcome::Mismatch;
    }
    TRY(run_write(db, "DELETE FROM workflow_waits WHERE run_id = ?1", run_id));
    TRY(mapped(tx.commit()));
    return GateDecisionOutcome::Applied;
  }));
}

std::expected<void, sql::StoreError> SqliteStore::set_workflow_waits(
    const c::Uuid& run_id, std::span<const rs::WorkflowWait> waits) const {
  return sql::converted<sql::StoreError>(with_connection([&](sql::Connection& db)
                                                             -> std::expected<void, StoreFailure> {
    sql::Transaction tx = TRY(mapped(sql::Transaction::begin(db, sql::TransactionKind::Immediate)));
    const std::string id = run_id.to_string();
    TRY(run_write(db, "DELETE FROM workflow_waits WHERE run_id = ?1", id));
    // Only a second wait of one kind is absorbed; a wait the table refuses
    // fails the whole replacement, so a run is never left without its wake.
    for (const rs::WorkflowWait& wait : waits) {
      TRY(run_write(db,
                    "INSERT INTO workflow_waits (run_id, kind, wake_at) VALUES (?1, ?2, ?3) "
                    "ON CONFLICT(run_id, kind) DO NOTHING",
                    id, rs::name(wait.kind), rs::time_text(wait.wake_at)));
    }
    return mapped(tx.commit());
  }));
}

std::expected<std::vector<c::Uuid>, sql::StoreError> SqliteStore::recent_workflow_runs(
    std::uint32_t limit) const {
  return sql::converted<sql::StoreError>(with_connection([&](sql::Connection& db) {
    return listed_runs(db,
                       "SELECT run_id FROM workflow_runs ORDER BY created_at DESC, run_id "
                       "LIMIT ?1",
                       static_cast<std::int64_t>(std::min(limit, kRecentRunsCap)));
  }));
}

std::expected<std::vector<c::Uuid>, sql::StoreError> SqliteStore::recent_social_workflow_runs(
    std::uint32_t limit) const {
  return sql::converted<sql::StoreError>(with_connection([&](sql::Connection& db) {
    return listed_runs(
        db,
        "SELECT run_id FROM workflow_runs WHERE json_extract(definition_json, "
        "'$.steps[0].intent.kind')='socialPostPublish' OR json_type(definition_json, "
        "'$.steps[0].source.socialAccount')='object' ORDER BY (state IN "
        "('completed','failed','cancelled')), created_at DESC, run_id LIMIT ?1",
        static_cast<std::int64_t>(std::min(limit, kRecentRunsCap)));
  }));
}

std::expected<std::vector<c::Uuid>, sql::StoreError> SqliteStore::workflow_waits_due(
    c::Timestamp now, std::uint32_t limit) const {
  return sql::converted<sql::StoreError>(with_connection([&](sql::Connection& db) {
    return listed_runs(db,
                       "SELECT run_id FROM workflow_waits WHERE kind = 'time' AND wake_at <= ?1 "
                       "ORDER BY wake_at, run_id LIMIT ?2",
                       rs::time_text(now), static_cast<std::int64_t>(limit));
  }));
}

// A live run whose id is not a UUID is a damaged row, not a passing outage:
// that run can never be loaded or woken again.
std::expected<std::vector<c::Uuid>, sql::StoreError> SqliteStore::nonterminal_workflow_runs(
    std::uint32_t limit) const {
  return sql::converted<sql::StoreError>(with_connection([&](sql::Connection& db) {
    return listed_runs(db,
                       "SELECT run_id FROM workflow_runs WHERE state NOT IN ('completed', "
                       "'failed', 'cancelled') ORDER BY created_at, run_id LIMIT ?1",
                       static_cast<std::int64_t>(limit));
  }));
}

std::expected<std::optional<std::pair<c::Uuid, c::Uuid>>, StoreFailure>
SqliteStore::workflow_step_link(const c::Uuid& run_id, std::uint8_t ordinal) const {
  return with_connection(
      [&](sql::Connection& db) { return rs::workflow_step_link(db, run_id, ordinal); });
}

std::expected<bool, StoreFailure> SqliteStore::set_workflow_run_state(
    const c::Uuid& run_id, wf::WorkflowRunState state, std::uint32_t expected_revision,
    std::uint32_t new_revision, c::Timestamp now) const {
  return with_connection([&](sql::Connection& db) {
    return rs::set_workflow_run_state(db, run_id, state, expected_revision, new_revision, now);
  });
}

std::expected<void, StoreFailure> SqliteStore::insert_workflow_decision(
    const rs::WorkflowGateDecision& decision) const {
  return with_connection(
      [&](sql::Connection& db) { return rs::insert_workflow_decision(db, decision); });
}

}  // namespace kova::store
