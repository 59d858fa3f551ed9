// The phone runtime's one entry for the composition root: registers what
// the scene host's phone notifier reads and does on the node
// (kova/node_host/phone_notify.h).
//
//   if (!node_phone::install()) stop_process("phone notify not registered");
#pragma once

namespace kova::node_phone {

// False when a wiring was registered before.
[[nodiscard]] bool install() noexcept;

}  // namespace kova::node_phone
