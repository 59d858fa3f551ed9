/*
 * Answers read requests about projects from SQLite and returns an error when stored data doesn't
 * hold together. The task, record and activity reads share one path: confirm the project exists,
 * clamp the limit, decode row by row, then pass the vector to a bounded list type. read_cockpit
 * lists the projects themselves in pages, with a cursor tied to the portfolio version. Two further
 * checks cover which tables exist and whether evidence belongs to a prepared effect.
 */
#include "kova/project_storage/reads.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "kova/base/try.h"
#include "kova/contracts/envelope.h"
#include "kova/project_storage/rows.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/task_schema/current_row.h"

namespace kova::project_storage {
namespace {

namespace c = kova::contracts;
using sql::mapped;

// Invalid is kept for stored data that breaks a rule. A missing project gives NotFound and an
// outdated cursor gives Stale, so callers can tell these cases apart.
std::unexpected<StoreFailure> corrupt_read() {
  return std::unexpected(StoreFailure::Invalid);
}

// The smaller of the asked limit and the list's bound, at least one.
std::int64_t bounded(std::uint64_t asked, std::size_t bound) {
  // With a bound of 100, asking for 0 gives 1 and asking for 500 gives 100. The clamp runs on
  // unsigned values before the cast, so a huge request can't turn negative, which SQLite would
  // take as no limit.
  return static_cast<std::int64_t>(std::clamp<std::uint64_t>(asked, 1, bound));
}

// Lets the list reads tell an unknown project from one with no entries: the first is NotFound, the
// second an empty result.
std::expected<void, StoreFailure> require_project(Connection& db, const c::Uuid& project_id) {
  if (!TRY(read_project_row(db, project_id))) return std::unexpected(StoreFailure::NotFound);
  return {};
}

// The list type has the last word on its contents. Queries already stop at the clamped limit, so a
// rejection here is reported as bad data.
template <class List, class Item>
std::expected<List, StoreFailure> bounded_list(std::vector<Item> items) {
  auto list = List::try_new(std::move(items));
  if (!list) return corrupt_read();
  return std::move(*list);
}

// A stored receipt decides the outcome, whatever the state column says. Without one, a state other
// than "succeeded" or "failed" becomes Unknown, so work still under way is not reported as
// finished.
std::expected<c::ReceiptOutcome, StoreFailure> activity_outcome(
    const std::optional<std::string>& receipt_json, std::string_view state) {
  if (receipt_json) return TRY(read_receipt_json(*receipt_json)).outcome;
  if (state == "succeeded") return c::ReceiptOutcome::Succeeded;
  if (state == "failed") return c::ReceiptOutcome::Failed;
  return c::ReceiptOutcome::Unknown;
}

}  // namespace

// Pages by key, not by offset: a page starts after the last project id of the one before. The
// selected project is reported on each page, whether or not it is among the rows listed.
std::expected<ProjectCockpit, StoreFailure> read_cockpit(Connection& db,
                                                         const ProjectCockpitRequest& request) {
  const PortfolioState portfolio = TRY(read_portfolio_state(db));
  // A cursor holds good for the version it was made at. If the portfolio moved from 4 to 5 between
  // pages, the caller gets Stale and has to start again without a cursor.
  if (request.cursor && request.cursor->version != portfolio.version) {
    return std::unexpected(StoreFailure::Stale);
  }
  const std::int64_t limit = bounded(request.page_limit, p::ProjectSummaries::kLimit);
  // A NULL ?1 turns off the cursor condition for the first page, and ?3 = 0 turns off the archived
  // filter. The order must stay on project_id, as the cursor condition compares that column.
  auto statement =
      TRY(mapped(db.prepare_cached("SELECT project_id, created_at, archived_at, projection_json\n"
                                   "FROM projects\n"
                                   "WHERE (?1 IS NULL OR project_id > ?1)\n"
                                   "  AND (?3 = 0 OR archived_at IS NULL)\n"
                                   "ORDER BY project_id\n"
                                   "LIMIT ?2")));
  std::optional<std::string> after;
  if (request.cursor) after = request.cursor->after.to_string();
  // One row more than the page is asked for, to learn whether another page follows without a
  // second query.
  TRY(mapped(statement->bind(after, limit + 1, std::int64_t{request.include_archived ? 0 : 1})));
  std::vector<p::ProjectSummary> projects;
  while (TRY(mapped(statement->step()))) {
    const std::string project_id = TRY(mapped(statement->column_text(0)));
    const std::string created_at = TRY(mapped(statement->column_text(1)));
    const auto archived_at = TRY(mapped(statement->column_optional_text(2)));
    const std::string projection = TRY(mapped(statement->column_text(3)));
    projects.push_back(TRY(decode_project_row(project_id, created_at, archived_at, projection)));
  }
  ProjectCockpit cockpit;
  cockpit.version = portfolio.version;
  // With a limit of 2 and rows A, B, C, the extra row C is dropped and the cursor points at B, so
  // the next page begins with C. Dropping it must come before bounded_list, which would otherwise
  // see one item too many at the largest limit.
  if (projects.size() > static_cast<std::size_t>(limit)) {
    projects.pop_back();
    cockpit.next = ProjectPageCursor{projects.back().project_id, portfolio.version};
  }
  if (portfolio.selection) {
    cockpit.selected_id = portfolio.selection->project_id;
    // Read on its own because the selected project may lie on another page or be hidden by the
    // archived filter. A selection that names no project is bad data.
    cockpit.selected = TRY(read_project(db, portfolio.selection->project_id));
    if (!cockpit.selected) return corrupt_read();
  }
  cockpit.projects = TRY(bounded_list<p::ProjectSummaries>(std::move(projects)));
  return cockpit;
}

std::expected<ProjectTasksRead, StoreFailure> read_project_tasks(
    Connection& db, const ProjectTasksRequest& request) {
  TRY(require_project(db, request.project_id));
  // The join takes the current revision of each task, so older versions don't appear. json_extract
  // gives NULL both for a missing removedAt and for a JSON null, and either counts as not removed.
  // Open tasks come first, then the most recently updated, with task_id settling ties.
  auto statement = TRY(mapped(
      db.prepare_cached("SELECT current.task_id, current.task_revision, version.day_id,\n"
                        "       version.created_at, version.updated_at, version.projection_json\n"
                        "FROM task_current AS current\n"
                        "JOIN task_versions AS version\n"
                        "  ON version.task_id = current.task_id\n"
                        " AND version.task_revision = current.task_revision\n"
                        "WHERE json_extract(version.projection_json, '$.projectId') = ?1\n"
                        "  AND json_extract(version.projection_json, '$.removedAt') IS NULL\n"
                        "ORDER BY CASE\n"
                        "         WHEN json_extract(version.projection_json, '$.state') = 'open'\n"
                        "             THEN 0\n"
                        "         ELSE 1\n"
                        "     END,\n"
                        "     version.updated_at DESC,\n"
                        "     version.task_id\n"
                        "LIMIT ?2")));
  TRY(mapped(statement->bind(request.project_id.to_string(),
                             bounded(request.limit, p::ProjectTasks::kLimit))));
  std::vector<c::day::TaskProjection> tasks;
  while (TRY(mapped(statement->step()))) {
    // Column numbers follow the SELECT list, so a change there must be repeated here. One row that
    // fails to decode ends the whole read with an error instead of being skipped.
    task_schema::CurrentTaskRow row;
    row.task_id = TRY(mapped(statement->column_text(0)));
    row.task_revision = TRY(mapped(statement->column_int64(1)));
    row.day_id = TRY(mapped(statement->column_text(2)));
    row.created_at = TRY(mapped(statement->column_text(3)));
    row.updated_at = TRY(mapped(statement->column_text(4)));
    row.projection_json = TRY(mapped(statement->column_text(5)));
    tasks.push_back(TRY(task_schema::decode_current_task_row(std::move(row))));
  }
  p::ProjectTasks list = TRY(bounded_list<p::ProjectTasks>(std::move(tasks)));
  return ProjectTasksRead{request.project_id, std::move(list)};
}

std::expected<ProjectRecordsRead, StoreFailure> read_project_records(
    Connection& db, const ProjectRecordsRequest& request) {
  TRY(require_project(db, request.project_id));
  // Unresolved records come first, then newer ones, with record_id keeping the order fixed when
  // times are equal. The limit applies after this sort, so resolved records are the first to be
  // cut.
  auto statement = TRY(mapped(
      db.prepare_cached("SELECT record_id, project_id, kind, create_operation_id,\n"
                        "       resolve_operation_id, created_at, resolved_at, projection_json\n"
                        "FROM project_records\n"
                        "WHERE project_id = ?1 AND (?2 IS NULL OR kind = ?2)\n"
                        "ORDER BY CASE\n"
                        "         WHEN resolved_at IS NULL THEN 0\n"
                        "         ELSE 1\n"
                        "     END,\n"
                        "     created_at DESC,\n"
                        "     record_id\n"
                        "LIMIT ?3")));
  // An empty optional is bound as NULL, which makes the kind condition true for all rows of the
  // project.
  std::optional<std::string> kind;
  if (request.kind) kind = std::string(p::text(*request.kind));
  TRY(mapped(statement->bind(request.project_id.to_string(), kind,
                             bounded(request.limit, p::ProjectRecords::kLimit))));
  std::vector<p::ProjectRecordProjection> records;
  while (TRY(mapped(statement->step()))) {
    const std::string record_id = TRY(mapped(statement->column_text(0)));
    const std::string project_id = TRY(mapped(statement->column_text(1)));
    const std::string record_kind = TRY(mapped(statement->column_text(2)));
    // created_at is column 5 because the two operation ids stand before it in the SELECT list.
    const std::string created_at = TRY(mapped(statement->column_text(5)));
    const auto resolved_at = TRY(mapped(statement->column_optional_text(6)));
    const std::string projection = TRY(mapped(statement->column_text(7)));
    records.push_back(TRY(decode_record_row(record_id, project_id, record_kind, created_at,
                                            resolved_at, projection)));
  }
  p::ProjectRecords list = TRY(bounded_list<p::ProjectRecords>(std::move(records)));
  return ProjectRecordsRead{request.project_id, std::move(list)};
}

// Matches the projectId key and value as raw text anywhere in the JSON. It needs the exact
// spelling without a space after the colon, so it depends on how effect_json is written. A UUID
// holds no % or _, so nothing has to be escaped for LIKE.
std::string activity_pattern(const c::Uuid& project_id) {
  return "%\"projectId\":\"" + project_id.to_string() + "\"%";
}

std::expected<ProjectActivityRead, StoreFailure> read_project_activity(
    Connection& db, const ProjectActivityRequest& request) {
  using Entries = p::ProjectActivityEntries<ProjectActivityEntry>;
  TRY(require_project(db, request.project_id));
  // Sorts by the observed time, or the claimed time if there is none. Rows with neither come last,
  // since SQLite ranks NULL lowest, and a higher rowid comes first among equal times.
  auto statement = TRY(mapped(db.prepare_cached(
      "SELECT operation_id, plan_json, receipt_json, state, observed_at, claimed_at\n"
      "FROM operation_journal\n"
      "WHERE effect_json LIKE ?1\n"
      "ORDER BY COALESCE(observed_at, claimed_at) DESC, rowid DESC\n"
      "LIMIT ?2")));
  TRY(mapped(statement->bind(activity_pattern(request.project_id),
                             bounded(request.limit, Entries::kLimit))));
  std::vector<ProjectActivityEntry> entries;
  while (TRY(mapped(statement->step()))) {
    std::string operation_id = TRY(mapped(statement->column_text(0)));
    const auto parsed_id = c::Uuid::parse_canonical(operation_id);
    // Parsing and printing the id again must give the same text, so an id in another spelling is
    // treated as bad data.
    if (!parsed_id || parsed_id->to_string() != operation_id) return corrupt_read();
    const std::string plan_json = TRY(mapped(statement->column_text(1)));
    const c::Plan plan = TRY(read_plan_json(plan_json));
    const auto receipt = TRY(mapped(statement->column_optional_text(2)));
    const std::string state = TRY(mapped(statement->column_text(3)));
    const auto observed_at = TRY(mapped(statement->column_optional_text(4)));
    const auto claimed_at = TRY(mapped(statement->column_optional_text(5)));
    // The time shown follows the order used in the query, with the plan's own time as the last
    // resort for an operation neither observed nor claimed.
    c::Timestamp at = plan.planned_at();
    if (observed_at) {
      at = TRY(parse_timestamp(*observed_at));
    } else if (claimed_at) {
      at = TRY(parse_timestamp(*claimed_at));
    }
    const c::ReceiptOutcome outcome = TRY(activity_outcome(receipt, state));
    entries.push_back(
        ProjectActivityEntry{std::move(operation_id), at, outcome, plan.capability()});
  }
  Entries list = TRY(bounded_list<Entries>(std::move(entries)));
  return ProjectActivityRead{request.project_id, std::move(list)};
}

// Tells a store with none of the tables from one with the full set; anything between is an error.
// With three names, finding 0 gives None, 3 gives All, and 1 or 2 gives Invalid. Names must be
// distinct, because a repeated one raises names.size() but not the count.
std::expected<TablesPresent, StoreFailure> count_present_tables(
    Connection& db, std::span<const std::string_view> names) {
  std::string text = "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' AND name IN (";
  // Adds one placeholder per name, such as "?, ?, ?" for three, so the names are bound as values
  // and not pasted into the SQL.
  for (std::size_t i = 0; i < names.size(); ++i) text += i == 0 ? "?" : ", ?";
  text += ")";
  sql::Statement statement = TRY(mapped(db.prepare(text)));
  TRY(mapped(statement.bind_all(names)));
  TRY(mapped(statement.step_row()));
  const std::int64_t count = TRY(mapped(statement.column_int64(0)));
  // Tested before the comparison with names.size(), so an empty list of names gives None and not
  // All.
  if (count == 0) return TablesPresent::None;
  if (count == static_cast<std::int64_t>(names.size())) return TablesPresent::All;
  return corrupt_read();
}

// Evidence must carry the same operation id and effect id as the prepared effect, and the effect
// itself must accept it. Matching ids alone are not enough, since the evidence could still
// describe a different result.
std::expected<void, StoreFailure> check_evidence_binding(const c::PreparedEffect& prepared,
                                                         const c::Evidence& evidence) {
  if (evidence.operation_id() != prepared.operation_id ||
      evidence.effect_id() != prepared.effect_id || !prepared.effect.matches_evidence(evidence)) {
    return corrupt_read();
  }
  return {};
}

}  // namespace kova::project_storage
