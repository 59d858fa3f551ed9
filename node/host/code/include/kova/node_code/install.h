// The coding lane's one entry for the composition root: registers the lane
// "kova-scene-code" serves and the executor of code effects with the node
// host (kova/node_host/coding_hooks.h).
//
//   if (!node_code::install()) stop_process("coding lane not registered");
#pragma once

namespace kova::node_code {

// False when hooks were registered before.
[[nodiscard]] bool install() noexcept;

}  // namespace kova::node_code
