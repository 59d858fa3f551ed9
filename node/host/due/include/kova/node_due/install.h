// The due watch's one entry for the composition root: registers the body
// of the "kova-due-watch" thread the scene host starts
// (kova/node_host/due_watch_ports.h).
//
//   if (!node_due::install()) stop_process("due watch not registered");
#pragma once

namespace kova::node_due {

// False when a body was registered before.
[[nodiscard]] bool install() noexcept;

}  // namespace kova::node_due
