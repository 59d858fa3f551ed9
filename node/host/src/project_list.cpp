#include "kova/node_host/project_list.h"

#include "kova/project_storage/reads.h"

namespace kova::node_host {

std::optional<session::ProjectList> read_project_list(const store::SqliteStore& store) {
  auto cockpit = store.project_cockpit({std::nullopt, true, 50});
  if (!cockpit) return std::nullopt;
  return session::ProjectList{cockpit->projects.items(), cockpit->selected_id, cockpit->version};
}

std::expected<std::vector<contracts::projects::ProjectSummary>, sql::StoreError> read_all_projects(
    const store::SqliteStore& store) {
  std::vector<contracts::projects::ProjectSummary> projects;
  project_storage::ProjectCockpitRequest request{.cursor = std::nullopt, .include_archived = true};
  while (true) {
    auto page = store.project_cockpit(request);
    if (!page) return std::unexpected(page.error());
    const auto& items = page->projects.items();
    projects.insert(projects.end(), items.begin(), items.end());
    if (!page->next) return projects;
    request.cursor = page->next;
  }
}

}  // namespace kova::node_host
