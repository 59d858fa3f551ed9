// The coding lane's tests run the host effects with the lane's hooks
// registered, as the daemon's composition root registers them.
#include "kova/node_code/install.h"

namespace installed_coding_lane {

const bool kInstalled = [] { return kova::node_code::install(); }();

}  // namespace installed_coding_lane
