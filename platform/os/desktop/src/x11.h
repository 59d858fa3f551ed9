// The X11 side of the desktop port: the window list and bringing a window
// to the front, each over a connection of its own to DISPLAY.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kova/os/desktop/accessibility.h"

namespace kova::os::desktop::x11 {

// The managed windows front to back: the window manager's stacking list
// when one runs, else the root's mapped top-level windows, leaving out the
// desktop's own windows. Empty without a display.
[[nodiscard]] std::vector<AccessibilityPort::ListedWindow> windows();
// Asks the window manager to activate the window (_NET_ACTIVE_WINDOW), or
// raises and focuses it when none runs. False without a display.
[[nodiscard]] bool activate(std::uint64_t window);

}  // namespace kova::os::desktop::x11
