// What this computer lets the assistant use, and the settings panes where
// the user changes it.
//
//   auto probe = kova::os::linux_permission_probe();
//   std::optional<PermissionSnapshot> now = probe->snapshot();
//   // microphone granted when the kernel lists a capture device or the
//   // sound server has a microphone, else unavailable; the calendar is
//   // always unavailable here
//
// Linux asks the user nothing: a request answers the state as it is. What
// the system has no means for (a system calendar, or a capture device on a
// machine without one) is "unavailable", which the screens leave out.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kova/os/file.h"

namespace kova::os {

enum class PermissionState : std::uint8_t {
  Granted,
  Denied,
  NotDetermined,
  Restricted,
  Unavailable,  // nothing on this computer to grant
  Unknown,
};

enum class Permission : std::uint8_t {
  Microphone,
  Calendar,
  Notifications,
  Accessibility,
  ScreenCapture
};

struct PermissionSnapshot {
  PermissionState microphone = PermissionState::Unknown;
  PermissionState calendar = PermissionState::Unknown;
  PermissionState notifications = PermissionState::Unknown;
  PermissionState accessibility = PermissionState::Unknown;
  PermissionState screen_capture = PermissionState::Unknown;
  friend bool operator==(const PermissionSnapshot&, const PermissionSnapshot&) = default;
};

class PermissionProbe {
 public:
  virtual ~PermissionProbe() = default;
  // The states now; none when they cannot be read.
  [[nodiscard]] virtual std::optional<PermissionSnapshot> snapshot() = 0;
  // Asks the system for `permission`; the state afterwards.
  [[nodiscard]] virtual PermissionState request(Permission permission) = 0;
  // The microphone's state now, read alone where the probe can; none when
  // it cannot be read.
  [[nodiscard]] virtual std::optional<PermissionState> microphone() {
    const std::optional<PermissionSnapshot> now = snapshot();
    if (!now) return std::nullopt;
    return now->microphone;
  }
};

// Where the Linux probe looks.
struct ProbeSources {
  // The kernel's list of sound devices; a line with "capture" is a
  // microphone.
  std::filesystem::path sound_devices = "/proc/asound/pcm";
  // Whether the sound server (PulseAudio, or PipeWire serving its protocol)
  // is asked too: a default source that is not the monitor of an output is
  // a microphone, which is how Bluetooth headsets, USB devices the server
  // owns and containers' microphones appear.
  bool sound_server = true;

  // This computer's, with the device list KOVA_SOUND_DEVICES names when it
  // is set.
  [[nodiscard]] static ProbeSources from_environment();
};

// The probe of this computer:
//   microphone     granted when `sound_devices` lists a capture device, or
//                  the sound server has a microphone
//   notifications  granted when org.freedesktop.Notifications is on the session bus
//   accessibility  granted when the accessibility bus (org.a11y.Bus) is on it
//   screen capture granted when the X display of DISPLAY accepts a connection
//   calendar       unavailable
// and unavailable otherwise.
[[nodiscard]] std::unique_ptr<PermissionProbe> linux_permission_probe(ProbeSources sources = {});

// Whether the sound device list `text` (as in /proc/asound/pcm) names a
// capture device.
[[nodiscard]] bool lists_capture_device(std::string_view text) noexcept;

// Whether the X display named `display` (":0", "unix:1.0", "host:2")
// accepts a connection now.
[[nodiscard]] bool display_reachable(std::string_view display) noexcept;

// The usage descriptions the system asks of a program before it may ask
// for the microphone or the calendar. This build declares them as
// constants; the check takes its source, so tests can take them away.
enum class UsageKind : std::uint8_t { Microphone, Calendar };
// The declared text of a key, or none.
using UsageSource = std::function<std::optional<std::string>(std::string_view key)>;
// This build's declarations.
[[nodiscard]] UsageSource build_usage_declarations();
// Whether `kind` is declared: the first of its keys ("NSMicrophoneUsageDescription";
// "NSCalendarsFullAccessUsageDescription", then "NSCalendarsUsageDescription")
// whose text is not blank.
[[nodiscard]] bool usage_declared(UsageKind kind, const UsageSource& source);

// Each opens the system settings at its pane and does not wait for them (the
// settings program is reaped when it ends). Each fails with the errno of the
// start, for example when no settings program is installed.
[[nodiscard]] std::expected<void, OsError> open_microphone_settings();
[[nodiscard]] std::expected<void, OsError> open_notification_settings();
// `screen_recording` chooses the screen recording pane, otherwise accessibility.
[[nodiscard]] std::expected<void, OsError> open_access_settings(bool screen_recording);

}  // namespace kova::os
