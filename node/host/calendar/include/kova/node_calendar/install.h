// The calendars' one entry for the composition root: registers the desktop
// calendar and the local calendar document's events the node host reads
// (kova/node_host/calendar_port.h).
//
//   if (!node_calendar::install()) stop_process("calendars not registered");
#pragma once

namespace kova::node_calendar {

// False when a wiring was registered before.
[[nodiscard]] bool install() noexcept;

}  // namespace kova::node_calendar
