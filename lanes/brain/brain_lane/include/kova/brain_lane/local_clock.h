// The current local time of the system, as the core's prompts take it: the
// UTC instant and the offset of the system time zone at that instant.
#pragma once

#include "kova/core/spoken_time.h"

namespace kova::brain_lane {

// Now, with the offset the system time zone (TZ, else the system's zone)
// gives at this instant; offset 0 when the zone cannot be read.
[[nodiscard]] core::LocalNow local_now() noexcept;

}  // namespace kova::brain_lane
