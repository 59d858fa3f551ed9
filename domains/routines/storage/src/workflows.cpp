/*
 * Converts workflow runs, steps and gate decisions between SQLite rows and contract types, and
 * runs a few statements on their tables. Reading goes in two stages: the row readers copy columns
 * into raw structs, then step_from_row and run_from_rows parse those texts and build the checked
 * values. Stored data that doesn't parse ends as one failure, Invalid, while errors of the
 * database itself pass through mapped. Writing goes the other way, through the text functions for
 * choices, times and bindings. No state is kept here between calls; the caller supplies the
 * connection or the row.
 */
#include "kova/routine_storage/workflows.h"

#include <array>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/base/try.h"
#include "kova/contracts/json/workflow.h"
#include "kova/json/api.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"

namespace kova::routine_storage {
namespace {

namespace c = kova::contracts;
using sql::mapped;

// The one failure for a row that was read but whose content can't be turned into a value, which
// keeps damaged data apart from a database error.
constexpr StoreFailure kUndecodable = StoreFailure::Invalid;

std::expected<c::Uuid, StoreFailure> uuid_column(std::string_view text) {
  const auto id = c::Uuid::parse_canonical(text);
  if (!id) return std::unexpected(kUndecodable);
  return *id;
}

// Null is a valid answer and gives an empty optional; a text that is present must still parse, or
// the whole read fails.
std::expected<std::optional<c::Uuid>, StoreFailure> optional_uuid_column(
    const std::optional<std::string>& text) {
  if (!text) return std::optional<c::Uuid>{};
  return TRY(uuid_column(*text));
}

std::expected<c::Timestamp, StoreFailure> workflow_time_column(std::string_view text) {
  const auto parsed = c::parse_rfc3339_strict(text);
  if (!parsed) return std::unexpected(kUndecodable);
  return parsed->utc;
}

}  // namespace

// Anything other than Approve is written as "decline", so a new choice would need its own branch
// here.
std::string_view name(GateChoice choice) noexcept {
  return choice == GateChoice::Approve ? "approve" : "decline";
}

std::string_view name(WaitKind kind) noexcept {
  return kind == WaitKind::Time ? "time" : "user";
}

// Times are stored as text, and the SQL compares them as text in MAX(updated_at, ?4). One fixed
// form for each write is what makes that comparison follow time order.
std::string time_text(c::Timestamp instant) {
  return c::format_timestamp(instant, c::TimestampForm::Millis);
}

std::string binding_text(const c::RequestBinding& binding) {
  return binding.to_hex();
}

// Needs exactly 32 bytes, which is 64 hex digits in either letter case; any other text gives
// nullopt.
std::optional<c::RequestBinding> binding_from_text(std::string_view text) noexcept {
  const auto bytes = base::hex_decode_fixed<32>(text, base::HexCase::Any);
  if (!bytes) return std::nullopt;
  return c::RequestBinding(*bytes);
}

// Hashes the definition's JSON text, so the binding depends on how that JSON is written as well as
// on what it says. A change in field order or format would give the same definition another
// binding, and those already stored would no longer match.
c::RequestBinding action_binding(const wf::WorkflowDefinition& definition) {
  return c::RequestBinding(base::sha256(json::to_json(definition)));
}

// Columns are read by position, from 1 to 7, so the SELECT behind this row must keep that order.
// Column 0 is not read here, and run_from_rows takes the run id as an argument.
std::expected<RawRunRow, StoreFailure> read_run_row(const sql::Statement& row) {
  RawRunRow raw;
  raw.definition_id = TRY(mapped(row.column_text(1)));
  raw.definition_version = TRY(mapped(row.column_int<std::uint16_t>(2)));
  raw.revision = TRY(mapped(row.column_int<std::uint32_t>(3)));
  raw.state = TRY(mapped(row.column_text(4)));
  raw.definition_json = TRY(mapped(row.column_text(5)));
  raw.created_at = TRY(mapped(row.column_text(6)));
  raw.updated_at = TRY(mapped(row.column_text(7)));
  return raw;
}

// Unlike the run and decision readers, this one starts at column 0. The ids and the binding may be
// null and stay optional.
std::expected<RawStepRow, StoreFailure> read_step_row(const sql::Statement& row) {
  RawStepRow raw;
  raw.ordinal = TRY(mapped(row.column_int<std::uint8_t>(0)));
  raw.state = TRY(mapped(row.column_text(1)));
  raw.operation_id = TRY(mapped(row.column_optional_text(2)));
  raw.intent_id = TRY(mapped(row.column_optional_text(3)));
  raw.request_binding = TRY(mapped(row.column_optional_text(4)));
  return raw;
}

// Starts at column 1 as read_run_row does. A null consumed_at is kept as an empty optional, the
// mark of a decision not yet used.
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

// Turns one raw step into a checked one. Ordinals 0 to 15 pass and 16 is Invalid, as is a state
// name that the contract doesn't know.
std::expected<wf::WorkflowRunStep, StoreFailure> step_from_row(const RawStepRow& row) {
  if (row.ordinal > 15) return std::unexpected(kUndecodable);
  const auto state = wf::step_state_from_name(row.state);
  if (!state) return std::unexpected(kUndecodable);
  wf::WorkflowRunStep step{row.ordinal, *state, std::nullopt, std::nullopt, std::nullopt};
  step.operation_id = TRY(optional_uuid_column(row.operation_id));
  step.intent_id = TRY(optional_uuid_column(row.intent_id));
  // A null column leaves the binding empty. A text that fails to decode would leave it empty too,
  // so the inner check is what tells damage from absence.
  if (row.request_binding) {
    step.request_binding = binding_from_text(*row.request_binding);
    if (!step.request_binding) return std::unexpected(kUndecodable);
  }
  return step;
}

std::expected<wf::WorkflowDefinition, StoreFailure> definition_from_text(std::string_view text) {
  auto definition = json::from_text<wf::WorkflowDefinition>(text);
  if (!definition) return std::unexpected(kUndecodable);
  return std::move(*definition);
}

// Rebuilds a run from its own row and its step rows, keeping the steps in the order given. One bad
// field or step fails the whole run, so a caller never gets a partial one.
std::expected<wf::WorkflowRun, StoreFailure> run_from_rows(const c::Uuid& run_id,
                                                           const RawRunRow& run,
                                                           std::span<const RawStepRow> steps) {
  wf::WorkflowDefinition definition = TRY(definition_from_text(run.definition_json));
  const c::Timestamp created_at = TRY(workflow_time_column(run.created_at));
  const c::Timestamp updated_at = TRY(workflow_time_column(run.updated_at));
  std::vector<wf::WorkflowRunStep> values;
  values.reserve(steps.size());
  for (const RawStepRow& row : steps) values.push_back(TRY(step_from_row(row)));
  const c::Uuid definition_id = TRY(uuid_column(run.definition_id));
  const auto state = wf::run_state_from_name(run.state);
  if (!state) return std::unexpected(kUndecodable);
  // Each field has parsed by now; try_new has the last word on whether they make a run, and its
  // refusal is reported as damaged data too.
  auto built =
      wf::WorkflowRun::try_new(run_id, definition_id, run.definition_version, run.revision, *state,
                               std::move(definition), created_at, updated_at, std::move(values));
  if (!built) return std::unexpected(kUndecodable);
  return std::move(*built);
}

std::expected<std::optional<std::pair<c::Uuid, c::Uuid>>, StoreFailure> workflow_step_link(
    sql::Connection& db, const c::Uuid& run_id, std::uint8_t ordinal) {
  sql::Statement select = TRY(mapped(db.prepare(
      "SELECT operation_id, intent_id FROM workflow_steps WHERE run_id = ?1 AND ordinal = ?2")));
  TRY(mapped(select.bind(run_id.to_string(), static_cast<std::int64_t>(ordinal))));
  if (!TRY(mapped(select.step()))) return std::nullopt;
  const auto operation = TRY(mapped(select.column_optional_text(0)));
  const auto intent = TRY(mapped(select.column_optional_text(1)));
  if (!operation || !intent) return std::nullopt;
  return std::pair{TRY(uuid_column(*operation)), TRY(uuid_column(*intent))};
}

// A compare-and-set on the revision: at revision 7, a caller that expects 6 changes no row and
// gets false, as does one that names an unknown run.
std::expected<bool, StoreFailure> set_workflow_run_state(sql::Connection& db, const c::Uuid& run_id,
                                                         wf::WorkflowRunState state,
                                                         std::uint32_t expected_revision,
                                                         std::uint32_t new_revision,
                                                         c::Timestamp now) {
  sql::Statement update =
      TRY(mapped(db.prepare("UPDATE workflow_runs SET state = ?2, revision = ?3, updated_at = "
                            "MAX(updated_at, ?4) WHERE run_id = ?1 AND revision = ?5")));
  TRY(mapped(update.bind(run_id.to_string(), wf::name(state),
                         static_cast<std::int64_t>(new_revision), time_text(now),
                         static_cast<std::int64_t>(expected_revision))));
  return TRY(mapped(update.execute())) == 1;
}

// Stores a decision with consumed_at null, so workflow_decision_open answers true for it until
// that column is set.
std::expected<void, StoreFailure> insert_workflow_decision(sql::Connection& db,
                                                           const WorkflowGateDecision& decision) {
  sql::Statement insert =
      TRY(mapped(db.prepare("INSERT INTO workflow_decisions (decision_id, run_id, step_ordinal, "
                            "expected_revision, action_binding, decision, expires_at, consumed_at) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, NULL)")));
  TRY(mapped(insert.bind(decision.decision_id.to_string(), decision.run_id.to_string(),
                         static_cast<std::int64_t>(decision.step_ordinal),
                         static_cast<std::int64_t>(decision.expected_revision),
                         binding_text(decision.action_binding), name(decision.choice),
                         time_text(decision.expires_at))));
  TRY(mapped(insert.execute()));
  return {};
}

// An unknown decision and a consumed one both give false. The query doesn't look at expires_at, so
// true says nothing about whether the decision has expired.
std::expected<bool, StoreFailure> workflow_decision_open(sql::Connection& db,
                                                        const c::Uuid& decision_id) {
  sql::Statement select = TRY(mapped(db.prepare(
      "SELECT 1 FROM workflow_decisions WHERE decision_id = ?1 AND consumed_at IS NULL")));
  TRY(mapped(select.bind(decision_id.to_string())));
  return TRY(mapped(select.step()));
}

}  // namespace kova::routine_storage
