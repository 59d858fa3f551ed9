// Small system routines the node and the native services call: the
// microphone permission and the answers of a notification delivery.
//
// Linux asks the user nothing: asking for the microphone answers its state
// as the probe reads it, and notifications are authorised whenever a
// notification server is on the session bus.
#pragma once

#include <cstdint>
#include <optional>

#include "kova/os/permissions.h"

namespace kova::node_host {

// A permission as the node's screens carry it, one byte.
enum class NativePermission : std::uint8_t {
  Granted = 0,
  Denied = 1,
  NotDetermined = 2,
  Restricted = 3,
  Undeclared = 4,  // the build does not say why it needs the microphone
  Unavailable = 5,
};

[[nodiscard]] NativePermission native_permission(os::PermissionState state) noexcept;

// The microphone's state now; unavailable when the probe cannot read it.
[[nodiscard]] os::PermissionState microphone_permission(os::PermissionProbe& probe);

// The microphone permission as "listen" reads it (legacy_node.h).
enum class MicrophoneAccess : std::uint8_t;
// The microphone's state now as "listen" takes it: denied or restricted is
// denied; not yet asked; nothing to grant or unknown is undetermined; none
// when the probe cannot read it.
[[nodiscard]] std::optional<MicrophoneAccess> microphone_access(os::PermissionProbe& probe);
// The microphone's state after asking for it when it is not yet
// determined: undeclared, without asking, when the build does not declare
// why it wants the microphone; a decided state is answered as it is.
[[nodiscard]] NativePermission microphone_request_access(
    os::PermissionProbe& probe, const os::UsageSource& usage = os::build_usage_declarations());

// How a notification delivery ended: 1 not authorised, 2 failed,
// 3 delivered.
enum class NotificationDelivery : std::uint8_t { NotAuthorised = 1, Failed = 2, Delivered = 3 };

}  // namespace kova::node_host
