// The voice backends' one entry for the composition root: registers the
// maker of the node's voice the daemon's node opens with
// (kova/node_host/voice_slot.h).
//
//   if (!node_voice_backends::install()) stop_process("voice backend not registered");
#pragma once

namespace kova::node_voice_backends {

// False when a maker was registered before.
[[nodiscard]] bool install() noexcept;

}  // namespace kova::node_voice_backends
