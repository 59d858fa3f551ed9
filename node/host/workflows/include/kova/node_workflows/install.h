// The workflow wake-ups' one entry for the composition root: registers the
// start of "kova-workflow-wakeup" the scene host calls
// (kova/node_host/workflow_wakeup_slot.h).
//
//   if (!node_workflows::install()) stop_process("workflow wake-ups not registered");
#pragma once

namespace kova::node_workflows {

// False when a start was registered before.
[[nodiscard]] bool install() noexcept;

}  // namespace kova::node_workflows
