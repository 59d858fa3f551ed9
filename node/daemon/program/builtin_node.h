// The node kovad runs until the node session is built: it holds the data
// folder's single-instance ownership like the real node, and answers like a
// node whose session host is absent.
#pragma once

#include "kova/daemon/node.h"

namespace kova::daemon::program {

// Takes the data folder's ownership: the node; HandedOver when the running
// owner took over this start; OpenFailed without a data folder or when
// ownership could not be settled.
[[nodiscard]] NodeOpening open_builtin_node();

}  // namespace kova::daemon::program
