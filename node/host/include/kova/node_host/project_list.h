// The projects' list as the projects screens show it, read from the store
// on a scene worker: the projects list job's read, and the list a new
// memory may be linked with.
#pragma once

#include <optional>

#include "kova/session/project_screens.h"
#include "kova/store/sqlite_store.h"

namespace kova::node_host {

// The projects with the selected one and the list's version; none when the
// store could not read them.
[[nodiscard]] std::optional<session::ProjectList> read_project_list(store::SqliteStore& store);

}  // namespace kova::node_host
