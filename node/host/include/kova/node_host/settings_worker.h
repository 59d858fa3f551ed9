// The settings-control worker: the blocking steps of the profile, voice
// settings and permission screens on a thread of their own
// ("kova-settings-control", shown as "kova-settings-c": Linux keeps 15
// bytes of a thread name). The node sends one request at a time and takes
// the reply in its poll without waiting.
//
//   auto [to_worker, requests] = make_channel<SettingsRequest>(kSettingsCapacity);
//   auto [replies, from_worker] = make_channel<SettingsReply>(kSettingsCapacity);
//   std::thread worker(run_settings_worker, SettingsWorkerInputs{...});
//   to_worker.try_send(settings_requests::ReadPermissions{});
//   // later: from_worker.try_recv() -> settings_replies::Permissions
//
// Closing the request channel ends the worker after the request it runs.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "kova/brain/node_failure.h"
#include "kova/core/brain_settings.h"
#include "kova/node_runtime/channel.h"
#include "kova/os/keychain.h"
#include "kova/os/notifier.h"
#include "kova/os/permissions.h"
#include "kova/session/permissions_screen.h"
#include "kova/voice/host/voice_settings.h"

namespace kova::node_host {

// Requests waiting for the worker, and replies waiting for the node.
inline constexpr std::size_t kSettingsCapacity = 3;

namespace settings_requests {
struct LoadProfile {};
struct SaveProfile {
  core::UserProfile profile;
};
struct ReadVoiceSettings {};
struct UpdateVoiceSettings {
  voice::host::VoiceSettings settings;
};
struct ReadPermissions {};
struct RequestMicrophone {};
struct OpenMicrophoneSettings {};
struct RequestCalendar {};
struct OpenCalendarSettings {};
struct RequestNotifications {};
struct OpenNotificationSettings {};
// Posts a notification (the permissions screen's test notification).
struct PostNotification {
  std::string title;
  std::string body;
};
// Whether the relay's access credential is stored in the keychain.
struct ReadRelayCredential {};
// Stores the relay's access credential in the keychain, as the item that
// the relay setup reads (replacing one stored before).
struct StoreRelayCredential {
  std::string credential;
};
}  // namespace settings_requests

// A type of its own rather than an alias of the variant, as is the reply,
// so that the scene host's header names both by declaration alone.
struct SettingsRequest
    : std::variant<settings_requests::LoadProfile, settings_requests::SaveProfile,
                   settings_requests::ReadVoiceSettings, settings_requests::UpdateVoiceSettings,
                   settings_requests::ReadPermissions, settings_requests::RequestMicrophone,
                   settings_requests::OpenMicrophoneSettings, settings_requests::RequestCalendar,
                   settings_requests::OpenCalendarSettings, settings_requests::RequestNotifications,
                   settings_requests::OpenNotificationSettings, settings_requests::PostNotification,
                   settings_requests::ReadRelayCredential,
                   settings_requests::StoreRelayCredential> {
  using variant::variant;
  using variant::operator=;
};

namespace settings_replies {
struct Profile {
  std::expected<core::UserProfile, brain::NodeFailure> profile;
};
struct VoiceSettings {
  std::expected<voice::host::VoiceSettings, voice::host::VoiceSettingsError> settings;
};
// The permission states with this computer's facts; no snapshot when the
// states could not be read.
struct Permissions {
  std::optional<os::PermissionSnapshot> snapshot;
  session::MachineProfile machine;
};
struct PaneOpened {
  bool opened = false;
};
struct CalendarAnswer {
  os::PermissionState state = os::PermissionState::Unavailable;
};
struct NotificationPosted {
  bool delivered = false;
};
// Whether a non-empty relay credential is stored; none when the keychain
// could not be read.
struct RelayCredential {
  std::optional<bool> stored;
};
struct RelayCredentialStored {
  bool stored = false;
};
}  // namespace settings_replies

struct SettingsReply
    : std::variant<settings_replies::Profile, settings_replies::VoiceSettings,
                   settings_replies::Permissions, settings_replies::PaneOpened,
                   settings_replies::CalendarAnswer, settings_replies::NotificationPosted,
                   settings_replies::RelayCredential, settings_replies::RelayCredentialStored> {
  using variant::variant;
  using variant::operator=;
};

// The kernel's lists this computer's memory and processor are read from
// (read_machine_profile); tests give files of their own.
struct MachineSources {
  std::filesystem::path meminfo = "/proc/meminfo";
  std::filesystem::path cpuinfo = "/proc/cpuinfo";
};

// Where the worker takes the permission states and posts notifications;
// tests put their own probe and notifier in.
struct SettingsPorts {
  std::unique_ptr<os::PermissionProbe> probe;
  std::unique_ptr<os::Notifier> notifier;
  // Where the relay credential is kept; none counts as a keychain that
  // cannot be reached.
  std::function<std::unique_ptr<os::Keychain>()> keychain{};
  MachineSources machine{};
};

// The ports of this computer: the Linux probe (KOVA_SOUND_DEVICES, when set,
// names the sound device list in place of /proc/asound/pcm) and the session
// notifier.
[[nodiscard]] SettingsPorts system_settings_ports();

struct SettingsWorkerInputs {
  node_runtime::Receiver<SettingsRequest> requests;
  node_runtime::Sender<SettingsReply> replies;
  std::filesystem::path data_dir;
  SettingsPorts ports;
};

// Loads the voice settings store, then answers each request in turn until
// the request channel is closed and empty or a reply cannot be sent.
void run_settings_worker(SettingsWorkerInputs in);

// This computer's facts: the memory from "MemTotal" of the memory list, the
// processor's "model name" from the processor list and the free space of the
// file system that holds `data_dir`; each none when it cannot be read, the
// free space none without a data folder.
[[nodiscard]] session::MachineProfile read_machine_profile(
    const std::optional<std::filesystem::path>& data_dir, const MachineSources& sources = {});

}  // namespace kova::node_host
