// The node behind the daemon's socket, for the programs that only start it
// (kovad, the task creation benchmark): LegacyNode::open behind a
// declaration that needs none of the node's own headers, which cost a file
// that includes them several seconds to compile.
//
//   daemon::NodeProgram program{.open = node_host::open_node};
#pragma once

#include "kova/daemon/node.h"

namespace kova::node_host {

// Opens the node (LegacyNode::open).
[[nodiscard]] daemon::NodeOpening open_node();

}  // namespace kova::node_host
