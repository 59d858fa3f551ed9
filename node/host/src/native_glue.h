// Small system routines the node and the native services call: the
// microphone permission, the permission snapshot, notification delivery,
// the display brightness binding and the browser's first page target.
//
// Linux asks the user nothing: asking for the microphone answers its state
// as the probe reads it, and notifications are authorised whenever a
// notification server is on the session bus. There is no display
// brightness binding here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "kova/json/value.h"
#include "kova/os/permissions.h"

namespace kova::os {
class Notifier;
}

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
// The microphone's state after asking for it when it is not yet
// determined: undeclared, without asking, when the build does not declare
// why it wants the microphone; a decided state is answered as it is.
[[nodiscard]] NativePermission microphone_request_access(
    os::PermissionProbe& probe, const os::UsageSource& usage = os::build_usage_declarations());

// Four bytes: accessibility, screen capture (each 0 when granted, else 5),
// microphone and notifications (each its NativePermission).
[[nodiscard]] std::array<std::uint8_t, 4> permission_snapshot(os::PermissionProbe& probe);

// 1 not authorised, 2 failed, 3 delivered.
enum class NotificationDelivery : std::uint8_t { NotAuthorised = 1, Failed = 2, Delivered = 3 };
// Posts one notification; failed without a notification server.
[[nodiscard]] NotificationDelivery deliver_notification(os::Notifier& notifier,
                                                        std::string_view title,
                                                        std::string_view body);

// The display brightness functions; Linux has none, so brightness is
// unavailable to the machine-state reader.
struct DisplayServices {
  float (*get_brightness)(std::uint32_t display) = nullptr;
  int (*set_brightness)(std::uint32_t display, float value) = nullptr;
};
[[nodiscard]] std::optional<DisplayServices> display_services() noexcept;

// A copy of the first target that is an object whose "type" is the string
// "page"; none when no target is one.
[[nodiscard]] std::optional<json::JsonValue> first_page_target(
    std::span<const json::JsonValue> targets);

}  // namespace kova::node_host
