#include "kova/node_host/project_list.h"

#include "kova/project_storage/reads.h"

namespace kova::node_host {

std::optional<session::ProjectList> read_project_list(const store::SqliteStore& store) {
  auto cockpit = store.project_cockpit({std::nullopt, true, 50});
  if (!cockpit) return std::nullopt;
  return session::ProjectList{cockpit->projects.items(), cockpit->selected_id, cockpit->version};
}

}  // namespace kova::node_host
