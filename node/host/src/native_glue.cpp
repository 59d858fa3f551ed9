#include "native_glue.h"

#include "kova/os/notifier.h"
#include "native_completion.h"

namespace kova::node_host {

NativePermission native_permission(os::PermissionState state) noexcept {
  switch (state) {
    case os::PermissionState::Granted:
      return NativePermission::Granted;
    case os::PermissionState::Denied:
      return NativePermission::Denied;
    case os::PermissionState::NotDetermined:
      return NativePermission::NotDetermined;
    case os::PermissionState::Restricted:
      return NativePermission::Restricted;
    case os::PermissionState::Unavailable:
    case os::PermissionState::Unknown:
      break;
  }
  return NativePermission::Unavailable;
}

os::PermissionState microphone_permission(os::PermissionProbe& probe) {
  const std::optional<os::PermissionSnapshot> now = probe.snapshot();
  return now ? now->microphone : os::PermissionState::Unavailable;
}

NativePermission microphone_request_access(os::PermissionProbe& probe,
                                           const os::UsageSource& usage) {
  const os::PermissionState state = microphone_permission(probe);
  if (state != os::PermissionState::NotDetermined) return native_permission(state);
  if (!os::usage_declared(os::UsageKind::Microphone, usage)) return NativePermission::Undeclared;
  // The system's answer comes through a completion handler; none within the
  // limit leaves the microphone unavailable.
  const std::optional<os::PermissionState> asked = completion::ask_within<os::PermissionState>(
      completion::kMicrophoneAccessLimit,
      [&probe](completion::Completion<os::PermissionState> done) {
        done(probe.request(os::Permission::Microphone));
      });
  return asked ? native_permission(*asked) : NativePermission::Unavailable;
}

std::array<std::uint8_t, 4> permission_snapshot(os::PermissionProbe& probe) {
  const auto byte = [](NativePermission p) { return static_cast<std::uint8_t>(p); };
  const std::optional<os::PermissionSnapshot> now = probe.snapshot();
  if (!now) return {5, 5, 5, 5};
  const auto granted_or_unavailable = [&](os::PermissionState state) {
    return byte(state == os::PermissionState::Granted ? NativePermission::Granted
                                                      : NativePermission::Unavailable);
  };
  return {granted_or_unavailable(now->accessibility), granted_or_unavailable(now->screen_capture),
          byte(native_permission(now->microphone)), byte(native_permission(now->notifications))};
}

NotificationDelivery deliver_notification(os::Notifier& notifier, std::string_view title,
                                          std::string_view body) {
  if (!notifier.available()) return NotificationDelivery::Failed;
  const auto posted =
      notifier.post(os::Notification{.title = std::string(title), .body = std::string(body)});
  return posted ? NotificationDelivery::Delivered : NotificationDelivery::Failed;
}

std::optional<DisplayServices> display_services() noexcept {
  return std::nullopt;
}

std::optional<json::JsonValue> first_page_target(std::span<const json::JsonValue> targets) {
  for (const json::JsonValue& target : targets) {
    if (target.kind() != json::JsonValue::Kind::Object) continue;
    const json::JsonValue* type = target.find("type");
    if (type != nullptr && type->kind() == json::JsonValue::Kind::String &&
        type->as_string() == "page") {
      return target;
    }
  }
  return std::nullopt;
}

}  // namespace kova::node_host
