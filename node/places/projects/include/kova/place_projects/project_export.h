// The document a project export writes: the project's cockpit entry, its
// tasks (at most 50), records (at most 100), pinned materials and recent
// activity (at most 30 operations) as one compact JSON object of at most
// 262,144 bytes.
//
//   auto text = build_project_export(store, project_id, now.truncated_to_millis());
//   if (!text) ... text.error() == ExportError::TooLarge or ExportError::Unreadable
//
// The keys come in this order: "version" (1), "projectId", "exportedAt"
// (UTC with three fraction digits), "project", "tasks", "records",
// "materials", "activity". Every inner value keeps the JSON form of its
// record type; an activity entry is {"operationId", "capability",
// "outcome", "observedAt"}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/projects.h"
#include "kova/contracts/timestamp.h"
#include "kova/node_discovery/discovery.h"
#include "kova/project_storage/reads.h"

namespace kova::store {
class SqliteStore;
}

namespace kova::place_projects {

inline constexpr std::size_t kMaxExportBytes = 262'144;

// The export's failures by their codes: 0 a payload over 262,144 bytes, 1 a
// store that could not be read, a project not found or a payload that could
// not be written.
enum class ExportError : std::uint8_t { TooLarge = 0, Unreadable = 1 };

struct ProjectExportPayload {
  contracts::Uuid project_id;
  contracts::Timestamp exported_at;  // whole milliseconds
  contracts::projects::ProjectSummary project;
  std::vector<contracts::day::TaskProjection> tasks{};
  std::vector<contracts::projects::ProjectRecordProjection> records{};
  std::vector<node_discovery::Material> materials{};
  std::vector<project_storage::ProjectActivityEntry> activity{};
};

// The payload's JSON text; TooLarge past 262,144 bytes.
[[nodiscard]] std::expected<std::string, ExportError> write_project_export_json(
    const ProjectExportPayload& payload);

// Reads the project, found among the cockpit's first 50 projects or as its
// current project, with its tasks, records, materials and activity, and
// writes the payload.
[[nodiscard]] std::expected<std::string, ExportError> build_project_export(
    const store::SqliteStore& store, const contracts::Uuid& project_id,
    contracts::Timestamp exported_at);

}  // namespace kova::place_projects
