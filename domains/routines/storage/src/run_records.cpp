// Workflow run records: reading a run with its steps and inserting one, and
// the run and step row readers.
#include <utility>
#include <variant>

#include "kova/contracts/json/workflow.h"
#include "kova/contracts/work.h"
#include "kova/json/api.h"
#include "kova/routine_storage/workflows.h"
#include "kova/sql/transaction.h"
#include "kova/work_storage/error.h"
#include "kova/work_storage/execution.h"
#include "workflows_run_columns.h"

namespace kova::routine_storage {
namespace {

namespace c = kova::contracts;
using columns::run_write;
using sql::mapped;

// Translates the work storage error into the StoreFailure used here, so that TRY can return it
// from insert_workflow_run.
std::expected<void, StoreFailure> work_result(std::expected<void, work_storage::StorageError> r) {
  if (!r) return std::unexpected(work_storage::store_failure(r.error()));
  return {};
}

}  // namespace

// Column 0 is the run_id the caller selected by, so reading starts at 1. The SELECT in
// workflow_run has to keep this order.
std::expected<RawRunRow, StoreFailure> read_run_row(const sql::Statement& row) {
  RawRunRow raw;
  raw.definition_id = TRY(mapped(row.column_text(1)));
  raw.definition_version = TRY(mapped(row.column_int<std::uint16_t>(2)));
  // The table admits revisions up to 9007199254740991, but this read stops at 32 bits: 4294967295
  // is read, 4294967296 is a range failure.
  raw.revision = TRY(mapped(row.column_int<std::uint32_t>(3)));
  raw.state = TRY(mapped(row.column_text(4)));
  raw.definition_json = TRY(mapped(row.column_text(5)));
  raw.created_at = TRY(mapped(row.column_text(6)));
  raw.updated_at = TRY(mapped(row.column_text(7)));
  return raw;
}

std::expected<RawStepRow, StoreFailure> read_step_row(const sql::Statement& row) {
  RawStepRow raw;
  raw.ordinal = TRY(mapped(row.column_int<std::uint8_t>(0)));
  raw.state = TRY(mapped(row.column_text(1)));
  // The three links are NULL for a step that has no operation yet, hence the optional reads.
  raw.operation_id = TRY(mapped(row.column_optional_text(2)));
  raw.intent_id = TRY(mapped(row.column_optional_text(3)));
  raw.request_binding = TRY(mapped(row.column_optional_text(4)));
  return raw;
}

// Rebuilds a run from texts alone, without touching the database. The steps keep the order of the
// span, so the caller has to supply them sorted by ordinal.
std::expected<wf::WorkflowRun, StoreFailure> run_from_rows(const c::Uuid& run_id,
                                                           const RawRunRow& run,
                                                           std::span<const RawStepRow> steps) {
  wf::WorkflowDefinition definition = TRY(definition_from_text(run.definition_json));
  const c::Timestamp created_at = TRY(columns::workflow_time_column(run.created_at));
  const c::Timestamp updated_at = TRY(columns::workflow_time_column(run.updated_at));
  std::vector<wf::WorkflowRunStep> values;
  values.reserve(steps.size());
  for (const RawStepRow& row : steps) values.push_back(TRY(step_from_row(row)));
  const c::Uuid definition_id = TRY(columns::uuid_column(run.definition_id));
  const auto state = wf::run_state_from_name(run.state);
  if (!state) return std::unexpected(StoreFailure::Invalid);
  // The columns have been parsed one by one; try_new then judges them together. Definition and
  // steps are moved in and must not be used after this call.
  auto built =
      wf::WorkflowRun::try_new(run_id, definition_id, run.definition_version, run.revision, *state,
                               std::move(definition), created_at, updated_at, std::move(values));
  if (!built) return std::unexpected(StoreFailure::Invalid);
  return std::move(*built);
}

std::expected<std::optional<wf::WorkflowRun>, StoreFailure> workflow_run(sql::Connection& db,
                                                                         const c::Uuid& run_id) {
  // Both SELECTs see one snapshot. Without the transaction a writer could commit between them, and
  // a run row of revision 4 could be paired with the steps of revision 5.
  sql::Transaction tx = TRY(mapped(sql::Transaction::begin(db, sql::TransactionKind::Deferred)));
  const std::string id = run_id.to_string();
  sql::Statement select =
      TRY(mapped(db.prepare("SELECT run_id, definition_id, definition_version, revision, state, "
                            "definition_json, created_at, updated_at FROM workflow_runs WHERE "
                            "run_id = ?1")));
  TRY(mapped(select.bind(id)));
  // A missing run is a normal answer, given as an empty optional, and so stays distinct from a
  // failed read.
  if (!TRY(mapped(select.step()))) {
    TRY(mapped(tx.commit()));
    return std::nullopt;
  }
  const RawRunRow run = TRY(read_run_row(select));
  sql::Statement steps =
      TRY(mapped(db.prepare("SELECT ordinal, state, operation_id, intent_id, request_binding FROM "
                            "workflow_steps WHERE run_id = ?1 ORDER BY ordinal")));
  TRY(mapped(steps.bind(id)));
  std::vector<RawStepRow> rows;
  while (TRY(mapped(steps.step()))) rows.push_back(TRY(read_step_row(steps)));
  // A failure here leaves through TRY with the transaction uncommitted. Nothing is lost, since
  // only reads took place.
  wf::WorkflowRun value = TRY(run_from_rows(run_id, run, rows));
  TRY(mapped(tx.commit()));
  return value;
}

std::expected<void, StoreFailure> insert_workflow_run(
    sql::Connection& db, const wf::WorkflowRun& run, const wf::WorkflowDefinition& definition,
    const std::optional<work_storage::execution::Binding>& work) {
  // Serialised before the transaction begins, so the write lock is not held during this work.
  const std::string definition_json = json::to_json(definition);
  const std::string id = run.run_id().to_string();
  sql::Transaction tx = TRY(mapped(sql::Transaction::begin(db, sql::TransactionKind::Immediate)));
  // The run row goes in before its steps, which refer to it by foreign key.
  TRY(run_write(db,
                "INSERT INTO workflow_runs (run_id, definition_id, definition_version, "
                "revision, state, definition_json, created_at, updated_at) VALUES (?1, ?2, "
                "?3, ?4, ?5, ?6, ?7, ?8)",
                id, run.definition_id().to_string(),
                static_cast<std::int64_t>(run.definition_version()),
                static_cast<std::int64_t>(run.revision()), wf::name(run.state()), definition_json,
                time_text(run.created_at()), time_text(run.updated_at())));
  const auto& defined = definition.steps();
  for (const wf::WorkflowRunStep& step : run.steps()) {
    // The ordinal is used as an index into the definition, so it is tested first: with three steps
    // defined, 0 to 2 are looked up. A step past the end skips the intent but still gets its row
    // below.
    if (step.ordinal < defined.size()) {
      if (const auto* operation =
              std::get_if<wf::WorkflowStepDefinition::Operation>(&defined[step.ordinal].value)) {
        // The intent bound is the one derived from the run id and ordinal, not the definition's
        // own. The same definition started as another run is therefore derived from different
        // inputs.
        const c::Intent intent =
            wf::derive_step_intent(operation->intent, run.run_id(), step.ordinal);
        // Runs inside the open transaction, so a refused binding also undoes the run row and the
        // steps inserted so far.
        TRY(work_result(work_storage::execution::bind_intake(db, work, intent.intent_id())));
      }
    }
    // An absent link has to stay an empty optional. An empty text would have length 0 and break
    // the table's checks, which demand 36 characters for an id and 64 for a binding.
    std::optional<std::string> operation_id;
    std::optional<std::string> intent_id;
    std::optional<std::string> request_binding;
    if (step.operation_id) operation_id = step.operation_id->to_string();
    if (step.intent_id) intent_id = step.intent_id->to_string();
    if (step.request_binding) request_binding = binding_text(*step.request_binding);
    TRY(run_write(db,
                  "INSERT INTO workflow_steps (run_id, ordinal, state, operation_id, "
                  "intent_id, request_binding) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                  id, static_cast<std::int64_t>(step.ordinal), wf::name(step.state), operation_id,
                  intent_id, request_binding));
  }
  c::work::WorkRef process;
  // The alternative is chosen by its index in the variant, not by its type, so reordering the
  // alternatives of WorkRef can change what this reference means.
  process.v.emplace<5>(run.run_id());
  // Binds the run itself as the last step before the commit; if this fails, no part of the run is
  // stored.
  TRY(work_result(work_storage::execution::bind_process(db, work, process)));
  return mapped(tx.commit());
}

}  // namespace kova::routine_storage
