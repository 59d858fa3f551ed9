// The project tables' rows as typed values. `projects`, `project_records`
// and `project_selections` keep each value twice, in plain columns and in
// `projection_json`; a row is accepted only when both agree, and every
// reader, writer and check of the project tables goes through these
// functions, so a row one of them accepts, all accept.
//
//   ProjectRow row = TRY(read_project_row(db, id)).value();
//   PortfolioState portfolio = TRY(read_portfolio_state(db));   // version 0, no selection
//
// Time columns hold RFC 3339 in UTC with the offset "+00:00" and a fraction
// of 3, 6 or 9 digits only when the sub-second part is not zero; the JSON
// texts end their times in "Z". Failures are `StoreFailure` kinds: SQLite's
// through `map_sqlite_error`, `Invalid` for a text that does not read or a
// row whose copies disagree. Nothing takes a lock or opens a transaction.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/envelope.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/projects.h"
#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::project_storage {

using sql::Connection;
using sql::StoreFailure;
namespace p = kova::contracts::projects;

// The largest version the tables hold (2^53 - 1).
inline constexpr std::uint64_t kMaxVersion = 9'007'199'254'740'991ULL;

// The column form of a time.
[[nodiscard]] std::string column_time(contracts::Timestamp at);
// The time of a column text that is exactly in the column form; `Invalid`
// for any other text ("Z", another offset, a zero or longer fraction).
[[nodiscard]] std::expected<contracts::Timestamp, StoreFailure> parse_timestamp(
    std::string_view text);

// JSON texts of the tables and the journal: one value of the type and
// nothing after it but blanks; `Invalid` otherwise.
[[nodiscard]] std::expected<p::ProjectSummary, StoreFailure> read_summary_json(std::string_view);
[[nodiscard]] std::expected<p::ProjectSelectionProjection, StoreFailure> read_selection_json(
    std::string_view);
[[nodiscard]] std::expected<p::ProjectRecordProjection, StoreFailure> read_record_json(
    std::string_view);
[[nodiscard]] std::expected<contracts::PreparedEffect, StoreFailure> read_prepared_json(
    std::string_view);
[[nodiscard]] std::expected<contracts::Evidence, StoreFailure> read_evidence_json(std::string_view);
[[nodiscard]] std::expected<contracts::Receipt, StoreFailure> read_receipt_json(std::string_view);
[[nodiscard]] std::expected<contracts::Plan, StoreFailure> read_plan_json(std::string_view);
[[nodiscard]] std::string to_json_text(const p::ProjectSummary& summary);
[[nodiscard]] std::string to_json_text(const p::ProjectSelectionProjection& selection);
[[nodiscard]] std::string to_json_text(const p::ProjectRecordProjection& record);

// A `projects` row: the summary, and the archive time and archiving
// operation (present exactly while the project is archived; the operation
// as its column holds it).
struct ProjectRow {
  p::ProjectSummary summary;
  std::optional<contracts::Timestamp> archived_at;
  std::optional<std::string> archived_operation_id;
  friend bool operator==(const ProjectRow&, const ProjectRow&) = default;
};

// A `project_records` row with its creating and resolving operations.
struct ProjectRecordRow {
  p::ProjectRecordProjection record;
  std::string create_operation_id;
  std::optional<std::string> resolve_operation_id;
  friend bool operator==(const ProjectRecordRow&, const ProjectRecordRow&) = default;
};

// The portfolio row: its version and the current selection, if any.
struct PortfolioSelection {
  contracts::Uuid project_id;
  contracts::Timestamp selected_at;
  friend bool operator==(const PortfolioSelection&, const PortfolioSelection&) = default;
};
struct PortfolioState {
  std::uint64_t version = 0;
  std::optional<PortfolioSelection> selection;
  friend bool operator==(const PortfolioState&, const PortfolioState&) = default;
};

// The summary of a `projects` row whose columns agree with it.
[[nodiscard]] std::expected<p::ProjectSummary, StoreFailure> decode_project_row(
    std::string_view project_id, std::string_view created_at,
    const std::optional<std::string>& archived_at, std::string_view projection_json);
// The projection of a `project_records` row whose columns agree with it.
[[nodiscard]] std::expected<p::ProjectRecordProjection, StoreFailure> decode_record_row(
    std::string_view record_id, std::string_view project_id, std::string_view kind,
    std::string_view created_at, const std::optional<std::string>& resolved_at,
    std::string_view projection_json);

// The portfolio row; `Invalid` when it is missing or breaks its rules.
[[nodiscard]] std::expected<PortfolioState, StoreFailure> read_portfolio_state(Connection& db);
// The selection `operation_id` wrote; none when it wrote none.
[[nodiscard]] std::expected<std::optional<p::ProjectSelectionProjection>, StoreFailure>
read_selection(Connection& db, const contracts::OperationId& operation_id);
// The first row of `statement`, which selects "version, project_id,
// selected_at, projection_json" from `project_selections` with `version`
// bound as ?1; none without a row.
[[nodiscard]] std::expected<std::optional<p::ProjectSelectionProjection>, StoreFailure>
read_selection_at_version(Connection& db, std::string_view statement, std::uint64_t version);
// The selection in force at portfolio version `version`: the latest row at
// or below it (later writes on a project's behalf move the version alone).
[[nodiscard]] std::expected<std::optional<p::ProjectSelectionProjection>, StoreFailure>
read_selection_in_force(Connection& db, std::uint64_t version);

// The project's row, its summary alone, or a record's row; none without a
// row.
[[nodiscard]] std::expected<std::optional<ProjectRow>, StoreFailure> read_project_row(
    Connection& db, const contracts::Uuid& project_id);
[[nodiscard]] std::expected<std::optional<p::ProjectSummary>, StoreFailure> read_project(
    Connection& db, const contracts::Uuid& project_id);
[[nodiscard]] std::expected<std::optional<ProjectRecordRow>, StoreFailure> read_record_row(
    Connection& db, const contracts::Uuid& record_id);

}  // namespace kova::project_storage
