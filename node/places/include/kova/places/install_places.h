// The composition root of the node's places: every place of this build,
// registered once with the node host (beside the domains' registration),
// and the daemon's node opened with them.
//
//   daemon::NodeProgram program{.open = places::open_node};
#pragma once

#include "kova/daemon/node.h"

namespace kova::places {

// Registers the lane runtimes the node host reaches through its
// registrations (the VPN lane, the phone notifier's ports, the due watch,
// the games coach, the coding lane) and every place of this build; later calls do nothing.
// A runtime or place that cannot be registered stops the process: a node
// without it would answer its requests as though it did not exist.
void install_places() noexcept;

// Installs the places, then opens the node host's node.
[[nodiscard]] daemon::NodeOpening open_node();

}  // namespace kova::places
