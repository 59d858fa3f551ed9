#include "kova/node_workflows/install.h"

#include <utility>

#include "kova/node_host/workflow_wakeup_slot.h"
#include "kova/node_workflows/workflow_wakeups.h"

namespace kova::node_workflows {

bool install() noexcept {
  return node_host::workflow_wakeups::register_start(
      [](node_host::SceneHost& host, store::SqliteStore store, std::filesystem::path data_dir) {
        return node_host::NativeWorkflowWakeups::start(host, std::move(store), std::move(data_dir))
            .has_value();
      });
}

}  // namespace kova::node_workflows
