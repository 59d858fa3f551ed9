// The projects' list as "kova-scene-host" reads it: for the project screens
// and for the memory editor's link to a project, which read it alike.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "kova/session/project_screens.h"
#include "kova/store/sqlite_store.h"

namespace kova::node_host {

// The first 50 projects of the cockpit, archived ones included, with the
// current one and the list's version; none when the store could not read
// them.
[[nodiscard]] std::optional<session::ProjectList> read_project_list(
    const store::SqliteStore& store);

// Every project, archived ones included, read page by page; the store's
// failure when a page could not be read.
[[nodiscard]] std::expected<std::vector<contracts::projects::ProjectSummary>, sql::StoreError>
read_all_projects(const store::SqliteStore& store);

}  // namespace kova::node_host
