// How the scene host starts the workflow wake-ups "kova-workflow-wakeup":
// the workflows' runtime (kova/node_workflows/install.h) registers its
// start once, at composition, before a scene host starts. A scene host
// without it stops the process.
#pragma once

#include <filesystem>

#include "kova/store/sqlite_store.h"

namespace kova::node_host {

class SceneHost;

namespace workflow_wakeups {

// Starts the thread through the scene host; false when it could not start.
using Start = bool (*)(SceneHost& host, store::SqliteStore store, std::filesystem::path data_dir);
// False when `start` is none or one was registered before.
bool register_start(Start start) noexcept;
// The registered start; none before a registration.
[[nodiscard]] Start registered_start() noexcept;

}  // namespace workflow_wakeups
}  // namespace kova::node_host
