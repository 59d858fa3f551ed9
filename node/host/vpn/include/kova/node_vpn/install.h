// The VPN runtime's one entry for the composition root: registers the maker
// of the local-domains reader's VPN lane (kova/node_host/vpn_lane.h).
//
//   if (!node_vpn::install()) stop_process("VPN lane not registered");
#pragma once

namespace kova::node_vpn {

// False when a lane maker was registered before.
[[nodiscard]] bool install() noexcept;

}  // namespace kova::node_vpn
