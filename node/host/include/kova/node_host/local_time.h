// The current local time of the system: the UTC instant and the offset of
// the system time zone at that instant.
#pragma once

#include "kova/core/spoken_time.h"

namespace kova::node_host {

// Now, with the offset the system time zone (TZ, else the system's zone)
// gives at this instant; offset 0 when the zone cannot be read.
[[nodiscard]] core::LocalNow local_now() noexcept;

}  // namespace kova::node_host
