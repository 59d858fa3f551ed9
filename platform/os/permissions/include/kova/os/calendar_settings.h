// Sending the user to the calendar section of the privacy settings when
// calendar access is missing.
#pragma once

#include <expected>

#include "kova/os/file.h"

namespace kova::os::calendar {

// Hands the request to the system settings without waiting, or answers the
// error that kept them from starting. No settings program of this system
// has a calendar privacy section, so this answers ENOENT, as a missing
// settings program does.
[[nodiscard]] std::expected<void, OsError> open_settings();

}  // namespace kova::os::calendar
