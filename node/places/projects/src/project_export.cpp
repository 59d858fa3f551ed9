// The project export's document.
#include "kova/place_projects/project_export.h"

#include <algorithm>
#include <utility>

#include "kova/contracts/capability.h"
#include "kova/contracts/json/capability.h"
#include "kova/contracts/json/day.h"
#include "kova/contracts/json/projects.h"
#include "kova/json/api.h"
#include "kova/json/writer.h"
#include "kova/store/sqlite_store.h"

namespace kova::place_projects {
namespace {

namespace p = contracts::projects;

// Writes one key with its array, so the caller must have an object open. Each item's to_json text
// goes in raw, as JSON that is already complete; an empty vector still gives the key, with an
// empty array.
template <class T>
void write_export_list(json::JsonWriter& writer, std::string_view key,
                       const std::vector<T>& items) {
  writer.key(key);
  writer.begin_array();
  for (const T& item : items) writer.raw(json::to_json(item));
  writer.end_array();
}

void write_activity_entry(json::JsonWriter& writer,
                          const project_storage::ProjectActivityEntry& entry) {
  writer.begin_object();
  writer.key("operationId");
  writer.string(entry.operation_id);
  writer.key("capability");
  writer.string(contracts::id(entry.capability));
  writer.key("outcome");
  // The outcome's numeric value is the index into the text table, so a new outcome needs its text
  // at the same position.
  writer.string(contracts::kReceiptOutcomeTexts[static_cast<std::size_t>(entry.outcome)]);
  writer.key("observedAt");
  // Written in the Automatic form, while the document's own exportedAt is in the Millis form: a
  // reader of the document has to accept both.
  writer.string(contracts::format_timestamp(entry.at, contracts::TimestampForm::Automatic));
  writer.end_object();
}

}  // namespace

// Works from the payload alone and never touches the store, so the same payload gives the same
// text. Every key is written even when its list is empty.
std::expected<std::string, ExportError> write_project_export_json(
    const ProjectExportPayload& payload) {
  std::string out;
  json::JsonWriter writer(out);
  writer.begin_object();
  writer.key("version");
  writer.u64(1);
  writer.key("projectId");
  writer.string(payload.project_id.to_string());
  writer.key("exportedAt");
  writer.string(contracts::format_timestamp(payload.exported_at, contracts::TimestampForm::Millis));
  writer.key("project");
  writer.raw(json::to_json(payload.project));
  write_export_list(writer, "tasks", payload.tasks);
  write_export_list(writer, "records", payload.records);
  writer.key("materials");
  writer.begin_array();
  // Materials are serialized by material_json and not by json::to_json, which is why
  // write_export_list does not serve them.
  for (const node_discovery::Material& item : payload.materials) {
    writer.raw(node_discovery::material_json(item));
  }
  writer.end_array();
  writer.key("activity");
  writer.begin_array();
  for (const auto& entry : payload.activity) write_activity_entry(writer, entry);
  writer.end_array();
  writer.end_object();
  // Measured in bytes once the whole document is written: exactly kMaxExportBytes passes, one byte
  // more refuses it all. Nothing is cut to fit.
  if (out.size() > kMaxExportBytes) return std::unexpected(ExportError::TooLarge);
  return out;
}

// Gathers the payload read by read and stops at the first that fails, so a partial document is
// never returned. Unreadable comes from here, TooLarge from the writer.
std::expected<std::string, ExportError> build_project_export(const store::SqliteStore& store,
                                                             const contracts::Uuid& project_id,
                                                             contracts::Timestamp exported_at) {
  constexpr auto kUnreadable = ExportError::Unreadable;
  // Archived projects are asked for too, so that archiving a project does not stop its export.
  auto cockpit =
      store.project_cockpit({.cursor = std::nullopt, .include_archived = true, .page_limit = 50});
  if (!cockpit) return std::unexpected(kUnreadable);
  std::optional<p::ProjectSummary> project;
  const auto& listed = cockpit->projects.items();
  const auto found =
      std::find_if(listed.begin(), listed.end(),
                   [&](const p::ProjectSummary& entry) { return entry.project_id == project_id; });
  // The listed projects are tried first, then the selected one. A project found in neither gives
  // the same error as a failed read.
  if (found != listed.end()) {
    project = *found;
  } else if (cockpit->selected && cockpit->selected->project_id == project_id) {
    project = *cockpit->selected;
  }
  if (!project) return std::unexpected(kUnreadable);

  // The limits here (50 tasks, 100 records, 30 activity entries) equal those run_project_job uses
  // for the sections; changing one side alone makes the export and the screens differ.
  auto tasks = store.project_tasks({.project_id = project_id, .limit = 50});
  if (!tasks) return std::unexpected(kUnreadable);
  auto records =
      store.project_records({.kind = std::nullopt, .project_id = project_id, .limit = 100});
  if (!records) return std::unexpected(kUnreadable);
  auto materials = node_discovery::read_document::materials(store, project_id);
  if (!materials) return std::unexpected(kUnreadable);
  auto activity = store.project_activity({.project_id = project_id, .limit = 30});
  if (!activity) return std::unexpected(kUnreadable);

  return write_project_export_json(ProjectExportPayload{.project_id = project_id,
                                                        .exported_at = exported_at,
                                                        .project = *std::move(project),
                                                        .tasks = tasks->tasks.items(),
                                                        .records = records->records.items(),
                                                        .materials = *std::move(materials),
                                                        .activity = activity->entries.items()});
}

}  // namespace kova::place_projects
