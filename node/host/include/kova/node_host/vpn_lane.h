// What the VPN screens ask of the node's VPN lane on the local-domains
// reader (place.h's ReaderWork::vpn): its status, the switch on or off, and
// the system's network settings.
//
//   node.submit_domain_job(kind, reader_job(
//       [](ReaderWork& work) { return vpn::vpn_read_status(work.vpn); },
//       [this](const vpn::VpnAnswer& answer) { show(answer); }));
#pragma once

#include <expected>
#include <memory>

#include "kova/node_host/vpn_facts.h"
#include "kova/os/file.h"

namespace kova::node_host::vpn {

class VpnLane;

// The lane is the VPN runtime's (kova/node_vpn/install.h), which registers
// how one is made once, at composition, before a reader starts; each
// reader makes its own and holds it as long as it runs. A second
// registration is refused.
using LaneMaker = std::shared_ptr<VpnLane> (*)();
bool register_lane_maker(LaneMaker make) noexcept;
// A new lane; none when no runtime registered its maker.
[[nodiscard]] std::shared_ptr<VpnLane> make_lane();

// The lane's status: the screen facts, or the code of what it cannot tell.
[[nodiscard]] VpnAnswer vpn_read_status(VpnLane& lane);
// Turns the tunnel on or off and answers its status after the switch.
[[nodiscard]] VpnAnswer vpn_set_enabled(VpnLane& lane, bool on);

namespace network_settings {

// Starts the system's network settings ("/usr/bin/open" with the network
// settings' address, through the system tool table) and returns at once;
// the start error when the program cannot be started. The program is
// collected by a detached waiter when it ends.
[[nodiscard]] std::expected<void, os::OsError> open_network_settings();

}  // namespace network_settings

}  // namespace kova::node_host::vpn
