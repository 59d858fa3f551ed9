// The devices screen built from a device membership state: the state's line
// marked by its status, one row per paired device (its identifier cut to 12
// bytes, the names of the shared kinds as detail), and the pairing code as
// the body when the state carries one. The recovery key is never put on the
// screen: the app shows it from the "devices" event.
#pragma once

#include "kova/node_host/device_membership.h"
#include "kova/wire/view.h"

namespace kova::node_host {

[[nodiscard]] wire::NodeView devices_view(const DeviceState& state);

}  // namespace kova::node_host
