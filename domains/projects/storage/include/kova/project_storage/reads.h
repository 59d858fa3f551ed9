// The reads the project screens run: the cockpit (a page of projects with
// the portfolio's selection), a project's tasks, its records and its recent
// operations; and two small checks the verification shares.
//
//   ProjectCockpit page = TRY(read_cockpit(db, {.include_archived = true, .page_limit = 50}));
//   auto next = TRY(read_cockpit(db, {.cursor = page.next, .page_limit = 50}));   // Stale once
//                                                                                  // the selection
//                                                                                  moves
//
// Each list is bound by the smaller of the request's limit and its type's
// bound (50 projects or tasks, 100 records, 30 activity entries), so a
// sound store is always read whole up to that bound. A per-project read of
// a project that does not exist is `NotFound` before anything else is read;
// a cursor of another portfolio version is `Stale`. Rows are decoded as
// rows.h says; a row that does not decode fails the whole read. Run inside
// the caller's read transaction for one consistent state.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kova/contracts/capability.h"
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

// Where the next page starts: after `after`, at portfolio version
// `version`.
struct ProjectPageCursor {
  contracts::Uuid after;
  std::uint64_t version = 0;
  friend bool operator==(const ProjectPageCursor&, const ProjectPageCursor&) = default;
};

struct ProjectCockpitRequest {
  std::optional<ProjectPageCursor> cursor;
  bool include_archived = true;
  std::uint32_t page_limit = 50;  // 1 to 50 are read as given; 0 as 1, more as 50
};

struct ProjectCockpit {
  std::uint64_t version = 0;
  p::ProjectSummaries projects;  // ascending project identifier
  std::optional<ProjectPageCursor> next;
  std::optional<contracts::Uuid> selected_id;
  std::optional<p::ProjectSummary> selected;  // present exactly with a selection
  friend bool operator==(const ProjectCockpit&, const ProjectCockpit&) = default;
};

struct ProjectTasksRequest {
  contracts::Uuid project_id;
  std::uint8_t limit = 50;
};
struct ProjectTasksRead {
  contracts::Uuid project_id;
  p::ProjectTasks tasks;  // open first, then latest update first, then task
  friend bool operator==(const ProjectTasksRead&, const ProjectTasksRead&) = default;
};

struct ProjectRecordsRequest {
  std::optional<p::ProjectRecordKind> kind;
  contracts::Uuid project_id;
  std::uint8_t limit = 100;
};
struct ProjectRecordsRead {
  contracts::Uuid project_id;
  p::ProjectRecords records;  // open first, then newest first, then record
  friend bool operator==(const ProjectRecordsRead&, const ProjectRecordsRead&) = default;
};

struct ProjectActivityRequest {
  contracts::Uuid project_id;
  std::uint8_t limit = 30;
};
// One operation whose effect names the project.
struct ProjectActivityEntry {
  std::string operation_id;  // canonical text
  contracts::Timestamp at;   // observed, else claimed, else planned
  contracts::ReceiptOutcome outcome = contracts::ReceiptOutcome::Unknown;
  contracts::Capability capability = contracts::Capability::ProjectCreate;
  friend bool operator==(const ProjectActivityEntry&, const ProjectActivityEntry&) = default;
};
struct ProjectActivityRead {
  contracts::Uuid project_id;
  p::ProjectActivityEntries<ProjectActivityEntry> entries;  // latest first
  friend bool operator==(const ProjectActivityRead&, const ProjectActivityRead&) = default;
};

[[nodiscard]] std::expected<ProjectCockpit, StoreFailure> read_cockpit(
    Connection& db, const ProjectCockpitRequest& request);
[[nodiscard]] std::expected<ProjectTasksRead, StoreFailure> read_project_tasks(
    Connection& db, const ProjectTasksRequest& request);
[[nodiscard]] std::expected<ProjectRecordsRead, StoreFailure> read_project_records(
    Connection& db, const ProjectRecordsRequest& request);
[[nodiscard]] std::expected<ProjectActivityRead, StoreFailure> read_project_activity(
    Connection& db, const ProjectActivityRequest& request);

// The LIKE pattern that finds the journal rows whose effect names the
// project: %"projectId":"<id>"%.
[[nodiscard]] std::string activity_pattern(const contracts::Uuid& project_id);

enum class TablesPresent : std::uint8_t { None, All };
// Whether none or all of the named tables exist; `Invalid` for some.
[[nodiscard]] std::expected<TablesPresent, StoreFailure> count_present_tables(
    Connection& db, std::span<const std::string_view> names);

// The evidence names the prepared effect's operation and effect and proves
// it; `Invalid` otherwise.
[[nodiscard]] std::expected<void, StoreFailure> check_evidence_binding(
    const contracts::PreparedEffect& prepared, const contracts::Evidence& evidence);

}  // namespace kova::project_storage
