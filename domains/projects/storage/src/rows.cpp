/*
 * Reads project rows back from SQLite and rebuilds contract values from the JSON projection stored
 * in them, refusing a row whose plain columns disagree with that JSON. A reader prepares a cached
 * statement, binds its key, steps once, copies the columns out and checks them, either through a
 * decode function or in place. SQL errors travel up through mapped and TRY, while bad content
 * becomes StoreFailure::Invalid. A lookup that finds no row gives an empty optional, except for
 * the portfolio, whose single row must exist. Times are compared as text in places, so everything
 * depends on the one form that column_time writes.
 */
#include "kova/project_storage/rows.h"

#include <utility>

#include "kova/base/try.h"
#include "kova/contracts/json/envelope.h"
#include "kova/contracts/json/operation.h"
#include "kova/contracts/json/projects.h"
#include "kova/json/api.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"

namespace kova::project_storage {
namespace {

namespace c = kova::contracts;
using sql::mapped;

std::unexpected<StoreFailure> invalid() {
  return std::unexpected(StoreFailure::Invalid);
}

// Turns a condition into something TRY can return on, so a row check reads as one statement. The
// condition is evaluated in full before the call, so a dereference inside it needs its own guard.
std::expected<void, StoreFailure> require(bool condition) {
  if (!condition) return invalid();
  return {};
}

// Folds any parse or shape error into Invalid; the details from the JSON layer are dropped here.
// The value is moved out of the local result, so large projections are not copied.
template <class T>
std::expected<T, StoreFailure> read_text(std::string_view text) {
  auto value = json::from_text<T>(text);
  if (!value) return invalid();
  return std::move(*value);
}

// SQLite integers are signed 64-bit. A version of 9223372036854775808, one above INT64_MAX, would
// turn negative in the cast and match the wrong rows, so it is refused before binding.
std::expected<std::int64_t, StoreFailure> bindable(std::uint64_t version) {
  if (version > static_cast<std::uint64_t>(INT64_MAX)) return invalid();
  return static_cast<std::int64_t>(version);
}

// The selection row of `statement`'s current row, checked against its
// columns.
std::expected<p::ProjectSelectionProjection, StoreFailure> selection_of(
    const sql::Statement& statement) {
  // Columns are taken by position: a query whose row lands here must select version, project_id,
  // selected_at and projection_json in that order.
  const std::int64_t version = TRY(mapped(statement.column_int64(0)));
  const std::string project_id = TRY(mapped(statement.column_text(1)));
  const std::string selected_at = TRY(mapped(statement.column_text(2)));
  const std::string projection = TRY(mapped(statement.column_text(3)));
  p::ProjectSelectionProjection selection = TRY(read_selection_json(projection));
  // The sign test comes before the cast because -1 would become 18446744073709551615 and could
  // equal a version in the JSON. The time is compared as text, so the same instant spelled another
  // way in the column is also refused.
  TRY(require(version >= 0 && static_cast<std::uint64_t>(version) == selection.version &&
              project_id == selection.project_id.to_string() &&
              selected_at == column_time(selection.selected_at)));
  return selection;
}

}  // namespace

// Gives the one spelling of a time used in columns, such as 2025-03-01T10:00:00+00:00, with an
// offset and not Z. Changing the form would make the text comparisons fail for rows already
// stored.
std::string column_time(c::Timestamp at) {
  return c::format_timestamp(at, c::TimestampForm::Offset);
}

// Accepts a text only if formatting the parsed instant gives the same text back.
// 2025-03-01T13:00:00+03:00 parses, but formats as 2025-03-01T10:00:00+00:00 and is refused. One
// spelling per instant is what lets other code compare time columns as strings.
std::expected<c::Timestamp, StoreFailure> parse_timestamp(std::string_view text) {
  const auto parsed = c::parse_rfc3339_strict(text);
  if (!parsed || column_time(parsed->utc) != text) return invalid();
  return parsed->utc;
}

std::expected<p::ProjectSummary, StoreFailure> read_summary_json(std::string_view text) {
  return read_text<p::ProjectSummary>(text);
}
std::expected<p::ProjectSelectionProjection, StoreFailure> read_selection_json(
    std::string_view text) {
  return read_text<p::ProjectSelectionProjection>(text);
}
std::expected<p::ProjectRecordProjection, StoreFailure> read_record_json(std::string_view text) {
  return read_text<p::ProjectRecordProjection>(text);
}
std::expected<c::PreparedEffect, StoreFailure> read_prepared_json(std::string_view text) {
  return read_text<c::PreparedEffect>(text);
}
std::expected<c::Evidence, StoreFailure> read_evidence_json(std::string_view text) {
  return read_text<c::Evidence>(text);
}
std::expected<c::Receipt, StoreFailure> read_receipt_json(std::string_view text) {
  return read_text<c::Receipt>(text);
}
std::expected<c::Plan, StoreFailure> read_plan_json(std::string_view text) {
  return read_text<c::Plan>(text);
}

std::string to_json_text(const p::ProjectSummary& summary) {
  return json::to_json(summary);
}
std::string to_json_text(const p::ProjectSelectionProjection& selection) {
  return json::to_json(selection);
}
std::string to_json_text(const p::ProjectRecordProjection& record) {
  return json::to_json(record);
}

// Checks the columns against the summary parsed from the same row. A failure in the JSON, in the
// archive time or in any comparison refuses the whole row.
std::expected<p::ProjectSummary, StoreFailure> decode_project_row(
    std::string_view project_id, std::string_view created_at,
    const std::optional<std::string>& archived_at, std::string_view projection_json) {
  p::ProjectSummary summary = TRY(read_summary_json(projection_json));
  // The parsed time is dropped, since the summary is compared by its archived flag alone. The call
  // is here to refuse a column that is not in the column form.
  if (archived_at) TRY(parse_timestamp(*archived_at));
  TRY(require(project_id == summary.project_id.to_string() &&
              created_at == column_time(summary.created_at) &&
              summary.archived == archived_at.has_value()));
  return summary;
}

// Record counterpart of decode_project_row, with the kind and the resolution time checked as well.
// The creation time is compared as text, while the resolution time is parsed first and compared as
// an optional instant, so null in the column must meet null in the JSON.
std::expected<p::ProjectRecordProjection, StoreFailure> decode_record_row(
    std::string_view record_id, std::string_view project_id, std::string_view kind,
    std::string_view created_at, const std::optional<std::string>& resolved_at,
    std::string_view projection_json) {
  p::ProjectRecordProjection record = TRY(read_record_json(projection_json));
  std::optional<c::Timestamp> resolved;
  if (resolved_at) resolved = TRY(parse_timestamp(*resolved_at));
  // The last condition ties the state to the time in both directions: a resolved record without a
  // time is refused, and so is an open one with a time, even when column and JSON agree on it.
  TRY(require(record_id == record.record_id.to_string() &&
              project_id == record.project_id.to_string() && kind == p::text(record.kind) &&
              created_at == column_time(record.created_at) && record.resolved_at == resolved &&
              (record.state == p::ProjectRecordState::Resolved) == resolved.has_value()));
  return record;
}

std::expected<PortfolioState, StoreFailure> read_portfolio_state(Connection& db) {
  auto statement =
      TRY(mapped(db.prepare_cached("SELECT version, selected_project_id, selected_at\n"
                                   "FROM project_portfolio WHERE singleton = 1")));
  // The portfolio is one row that must be there, so its absence is Invalid and not an empty
  // result.
  if (!TRY(mapped(statement->step()))) return invalid();
  const std::int64_t version = TRY(mapped(statement->column_int64(0)));
  const auto project_text = TRY(mapped(statement->column_optional_text(1)));
  const auto selected_at = TRY(mapped(statement->column_optional_text(2)));
  // Project and time must be both set or both null; the dereference of selected_at below relies on
  // this pairing. The version is tested for sign first, then held to kMaxVersion, which is tighter
  // than the column's own range.
  TRY(require(version >= 0 && static_cast<std::uint64_t>(version) <= kMaxVersion &&
              project_text.has_value() == selected_at.has_value()));
  PortfolioState state{static_cast<std::uint64_t>(version), std::nullopt};
  if (project_text) {
    // Only the canonical spelling is taken, so an id in capitals is refused even though it names
    // the same UUID.
    const auto project_id = c::Uuid::parse_canonical(*project_text);
    if (!project_id) return invalid();
    state.selection = PortfolioSelection{*project_id, TRY(parse_timestamp(*selected_at))};
  }
  return state;
}

// Finds the selection made by one operation. An operation that wrote no selection row gives an
// empty optional, which callers must tell apart from a failure.
std::expected<std::optional<p::ProjectSelectionProjection>, StoreFailure> read_selection(
    Connection& db, const c::OperationId& operation_id) {
  auto statement =
      TRY(mapped(db.prepare_cached("SELECT version, project_id, selected_at, projection_json\n"
                                   "FROM project_selections WHERE operation_id = ?1")));
  TRY(mapped(statement->bind(operation_id.to_string())));
  if (!TRY(mapped(statement->step()))) return std::optional<p::ProjectSelectionProjection>();
  return std::optional(TRY(selection_of(*statement)));
}

// Runs a caller's query for one version. The text must take the version as ?1 and return the four
// columns selection_of expects, in its order; if several rows match, the first one stepped to is
// the answer.
std::expected<std::optional<p::ProjectSelectionProjection>, StoreFailure> read_selection_at_version(
    Connection& db, std::string_view statement_text, std::uint64_t version) {
  const std::int64_t bound = TRY(bindable(version));
  auto statement = TRY(mapped(db.prepare_cached(statement_text)));
  TRY(mapped(statement->bind(bound)));
  if (!TRY(mapped(statement->step()))) return std::optional<p::ProjectSelectionProjection>();
  return std::optional(TRY(selection_of(*statement)));
}

// Gives the latest selection at or below a version. With rows at versions 2 and 5, asking for 4
// gives row 2, asking for 5 gives row 5, and asking for 1 gives an empty optional. The descending
// order together with LIMIT 1 is what picks the nearest row.
std::expected<std::optional<p::ProjectSelectionProjection>, StoreFailure> read_selection_in_force(
    Connection& db, std::uint64_t version) {
  return read_selection_at_version(db,
                                   "SELECT version, project_id, selected_at, projection_json\n"
                                   "FROM project_selections\n"
                                   "WHERE version <= ?1\n"
                                   "ORDER BY version DESC\n"
                                   "LIMIT 1",
                                   version);
}

std::expected<std::optional<ProjectRow>, StoreFailure> read_project_row(Connection& db,
                                                                        const c::Uuid& project_id) {
  auto statement =
      TRY(mapped(db.prepare_cached("SELECT project_id, created_at,\n"
                                   "       archived_at, archived_operation_id, projection_json\n"
                                   "FROM projects WHERE project_id = ?1")));
  TRY(mapped(statement->bind(project_id.to_string())));
  if (!TRY(mapped(statement->step()))) return std::optional<ProjectRow>();
  const auto archived_text = TRY(mapped(statement->column_optional_text(2)));
  const std::string project_text = TRY(mapped(statement->column_text(0)));
  const std::string created_at = TRY(mapped(statement->column_text(1)));
  // The archiving operation's id has no counterpart in the projection, so it is handed on as
  // stored, without a check.
  auto archived_by = TRY(mapped(statement->column_optional_text(3)));
  const std::string projection = TRY(mapped(statement->column_text(4)));
  ProjectRow row{TRY(decode_project_row(project_text, created_at, archived_text, projection)),
                 std::nullopt, std::move(archived_by)};
  // decode_project_row has already accepted this text but returns the summary alone, so it is
  // parsed again to keep the archive time.
  if (archived_text) row.archived_at = TRY(parse_timestamp(*archived_text));
  return std::optional(std::move(row));
}

// Drops the archive columns but still goes through the full row check, so a bad archived_at fails
// this call too.
std::expected<std::optional<p::ProjectSummary>, StoreFailure> read_project(
    Connection& db, const c::Uuid& project_id) {
  auto row = TRY(read_project_row(db, project_id));
  if (!row) return std::optional<p::ProjectSummary>();
  return std::optional(std::move(row->summary));
}

std::expected<std::optional<ProjectRecordRow>, StoreFailure> read_record_row(
    Connection& db, const c::Uuid& record_id) {
  auto statement = TRY(mapped(
      db.prepare_cached("SELECT record_id, project_id, kind, create_operation_id,\n"
                        "       resolve_operation_id, created_at, resolved_at, projection_json\n"
                        "FROM project_records WHERE record_id = ?1")));
  TRY(mapped(statement->bind(record_id.to_string())));
  if (!TRY(mapped(statement->step()))) return std::optional<ProjectRecordRow>();
  const std::string record_text = TRY(mapped(statement->column_text(0)));
  const std::string project_text = TRY(mapped(statement->column_text(1)));
  const std::string kind = TRY(mapped(statement->column_text(2)));
  // The creating and resolving operation ids are not part of the projection. They are returned
  // beside the record so that a caller can tell which operation wrote it.
  std::string created_by = TRY(mapped(statement->column_text(3)));
  auto resolved_by = TRY(mapped(statement->column_optional_text(4)));
  const std::string created_at = TRY(mapped(statement->column_text(5)));
  const auto resolved_at = TRY(mapped(statement->column_optional_text(6)));
  const std::string projection = TRY(mapped(statement->column_text(7)));
  p::ProjectRecordProjection record =
      TRY(decode_record_row(record_text, project_text, kind, created_at, resolved_at, projection));
  return std::optional(
      ProjectRecordRow{std::move(record), std::move(created_by), std::move(resolved_by)});
}

}  // namespace kova::project_storage
