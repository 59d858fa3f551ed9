#include "native_glue.h"

#include "kova/node_host/legacy_node.h"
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
  return probe.microphone().value_or(os::PermissionState::Unavailable);
}

std::optional<MicrophoneAccess> microphone_access(os::PermissionProbe& probe) {
  const std::optional<os::PermissionState> now = probe.microphone();
  if (!now) return std::nullopt;
  switch (*now) {
    case os::PermissionState::Granted:
      return MicrophoneAccess::Granted;
    case os::PermissionState::Denied:
    case os::PermissionState::Restricted:
      return MicrophoneAccess::Denied;
    case os::PermissionState::NotDetermined:
      return MicrophoneAccess::NotAsked;
    case os::PermissionState::Unavailable:
    case os::PermissionState::Unknown:
      break;
  }
  return MicrophoneAccess::Undetermined;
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

}  // namespace kova::node_host
