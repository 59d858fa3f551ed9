// The columns of the workflow tables: the choice, wait and time texts, the
// binding text codec, the step conversion and the recent-run listings.
#include "workflows_run_columns.h"

#include <algorithm>

#include "kova/base/hex.h"
#include "kova/routine_storage/workflows.h"

namespace kova::routine_storage {

namespace c = kova::contracts;
using sql::mapped;

namespace columns {

// Only the canonical form is accepted, so an id in some other spelling counts as damaged data and
// is not normalized.
std::expected<c::Uuid, StoreFailure> uuid_column(std::string_view text) {
  const auto id = c::Uuid::parse_canonical(text);
  if (!id) return std::unexpected(StoreFailure::Invalid);
  return *id;
}

std::expected<std::optional<c::Uuid>, StoreFailure> optional_uuid_column(
    const std::optional<std::string>& text) {
  if (!text) return std::optional<c::Uuid>{};
  return TRY(uuid_column(*text));
}

std::expected<c::Timestamp, StoreFailure> workflow_time_column(std::string_view text) {
  const auto parsed = c::parse_rfc3339_strict(text);
  if (!parsed) return std::unexpected(StoreFailure::Invalid);
  return parsed->utc;
}

// Reads the rows to the end before parsing, so a database error met while stepping is returned
// ahead of a bad id. No rows gives an empty list; one bad id fails the whole list.
std::expected<std::vector<c::Uuid>, StoreFailure> listed_runs(sql::Statement& select) {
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

}  // namespace columns

namespace {

// The most runs that either recent listing returns: a limit of 500 becomes 64, while 10 stays 10
// and 0 gives no rows.
constexpr std::uint32_t kRecentRunsCap = 64;

}  // namespace

std::string_view name(GateChoice choice) noexcept {
  return choice == GateChoice::Approve ? "approve" : "decline";
}

// The query in workflow_waits_due compares kind with the literal 'time', so this text and that
// query must change together.
std::string_view name(WaitKind kind) noexcept {
  return kind == WaitKind::Time ? "time" : "user";
}

// Due waits are found by comparing wake_at with this text, so a change of form here would upset
// which waits count as due.
std::string time_text(c::Timestamp instant) {
  return c::format_timestamp(instant, c::TimestampForm::Millis);
}

std::string binding_text(const c::RequestBinding& binding) {
  return binding.to_hex();
}

std::optional<c::RequestBinding> binding_from_text(std::string_view text) noexcept {
  const auto bytes = base::hex_decode_fixed<32>(text, base::HexCase::Any);
  if (!bytes) return std::nullopt;
  return c::RequestBinding(*bytes);
}

// Fields are checked in turn and the first bad one ends the conversion. Null ids and a null
// binding are normal, since a pending step has not been linked yet.
std::expected<wf::WorkflowRunStep, StoreFailure> step_from_row(const RawStepRow& row) {
  if (row.ordinal > 15) return std::unexpected(StoreFailure::Invalid);
  const auto state = wf::step_state_from_name(row.state);
  if (!state) return std::unexpected(StoreFailure::Invalid);
  wf::WorkflowRunStep step{row.ordinal, *state, std::nullopt, std::nullopt, std::nullopt};
  step.operation_id = TRY(columns::optional_uuid_column(row.operation_id));
  step.intent_id = TRY(columns::optional_uuid_column(row.intent_id));
  if (row.request_binding) {
    step.request_binding = binding_from_text(*row.request_binding);
    if (!step.request_binding) return std::unexpected(StoreFailure::Invalid);
  }
  return step;
}

// Newest first. Runs created at the same instant are ordered by run_id, which keeps the listing
// the same from call to call.
std::expected<std::vector<c::Uuid>, StoreFailure> recent_workflow_runs(sql::Connection& db,
                                                                       std::uint32_t limit) {
  sql::Statement select = TRY(mapped(
      db.prepare("SELECT run_id FROM workflow_runs ORDER BY created_at DESC, run_id LIMIT ?1")));
  TRY(mapped(select.bind(static_cast<std::int64_t>(std::min(limit, kRecentRunsCap)))));
  return columns::listed_runs(select);
}

// Picks runs by their first step alone: its intent is a social post, or its source holds a
// socialAccount object. A matching step further on doesn't count.
std::expected<std::vector<c::Uuid>, StoreFailure> recent_social_workflow_runs(sql::Connection& db,
                                                                              std::uint32_t limit) {
  // The state test in ORDER BY yields 0 for a live run and 1 for an ended one, so live runs come
  // first. A run still waiting since yesterday is listed ahead of one completed today, and is the
  // last to be cut by the limit.
  sql::Statement select = TRY(mapped(
      db.prepare("SELECT run_id FROM workflow_runs WHERE json_extract(definition_json, "
                 "'$.steps[0].intent.kind')='socialPostPublish' OR json_type(definition_json, "
                 "'$.steps[0].source.socialAccount')='object' ORDER BY (state IN "
                 "('completed','failed','cancelled')), created_at DESC, run_id LIMIT ?1")));
  TRY(mapped(select.bind(static_cast<std::int64_t>(std::min(limit, kRecentRunsCap)))));
  return columns::listed_runs(select);
}

}  // namespace kova::routine_storage
