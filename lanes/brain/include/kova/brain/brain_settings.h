// "brain.json": how the assistant thinks (the local model server or the
// outside provider "ruvov"), whether free conversation may be answered in
// the cloud and whether utterances may be routed through the cloud, with
// the user's own provider address and model.
//
//   os::Keychain& keychain = ...;   // the provider key lives there, never in the file
//   auto store = BrainSettingsStore::load(data_dir, keychain, service);
//   store->install();                               // effective settings to the services
//   auto shown = store->read_projection();          // never holds the key
//   auto saved = store->save_for_ui(submitted);     // or "desktop.invalid_input", ...
//   auto key = ryx_access_at(data_dir, keychain, service);   // routing credential
//
// The file is one object with "provider" (required), "cloudDialogue"
// (false when absent), "cloudRyx" (true when absent) and "ruvov" {"apiBase",
// "apiKey", "model"}, each a string or null; other keys, repeated keys,
// wrong types and trailing text make it unusable. It is written in the
// two-space indented layout without a final line feed, "apiKey" null: the
// key is one item of the secret store. A file from before, which still
// holds a key, is read as it is; the key moves to the secret store at the
// next save.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kova/brain/node_failure.h"
#include "kova/core/brain_settings.h"
#include "kova/json/error.h"
#include "kova/os/keychain.h"

namespace kova::brain {

// The brain settings: the core's record (provider and provider section,
// with their checks) and the two cloud switches.
struct BrainSettings {
  core::BrainSettings core{core::BrainSettings::Provider::Ruvov, {}};
  bool cloud_dialogue = false;
  bool cloud_ryx = true;
  friend bool operator==(const BrainSettings&, const BrainSettings&) = default;
};

// What the settings screen sees: everything but the key.
struct BrainSettingsProjection {
  std::optional<std::string> api_base;
  std::optional<std::string> model;
  core::BrainSettings::Provider provider = core::BrainSettings::Provider::Ruvov;
  bool cloud_dialogue = false;
  bool cloud_ryx = true;
  bool has_api_key = false;  // a key is stored and is not blank
  friend bool operator==(const BrainSettingsProjection&, const BrainSettingsProjection&) = default;
};

// Whether cloud dialogue is on, and the credential of the system's own AI
// service for it (the user's provider key is never used for dialogue).
struct DialogueAccess {
  bool enabled = false;
  std::optional<std::string> key;
  friend bool operator==(const DialogueAccess&, const DialogueAccess&) = default;
};

// The system's own AI service and the provider's default base address
// (build settings), and this device's credential for that service, which
// Linux does not have: without it the effective settings stay as stored.
struct CloudService {
  std::string ai_endpoint;            // an https URL whose path is "/v1/ai"
  std::string provider_default_base;  // an https URL whose path is "/v1"
  std::optional<std::string> device_credential;
};

// The build's service addresses, without a device credential.
[[nodiscard]] CloudService build_cloud_service();

// The model the agent uses when the settings name none.
inline constexpr std::string_view kDefaultModel = "ruvov-2.5-flash";

// The keychain item of the provider key.
inline constexpr std::string_view kKeychainService = "Kova/brain";
inline constexpr std::string_view kKeychainAccount = "ruvov.apiKey";

// The file's text to settings (the key as the file holds it), or why it is unusable.
[[nodiscard]] std::expected<BrainSettings, json::Error> read_brain_settings(std::string_view text);
// The file's text of `settings`, the key written as it is given (the store
// gives none).
[[nodiscard]] std::string write_brain_settings(const BrainSettings& settings);

// The settings the services use: unchanged for the local provider or a
// user's key; otherwise, when the device has a credential for the system's
// own AI service, that service with that credential.
[[nodiscard]] BrainSettings effective_settings(const BrainSettings& settings,
                                               const CloudService& service);

// What the image and video services are handed at every install.
using MediaInstallHook = std::function<void(const BrainSettings& effective)>;
// Replaces the process-wide media hook (none: nothing is handed over).
void set_media_install_hook(MediaInstallHook hook);

class BrainSettingsStore {
 public:
  static constexpr std::string_view kFileName = "brain.json";
  // A leftover temporary or damaged file older than this is removed at load.
  static constexpr std::chrono::seconds kStaleAfter{3600};

  // Sweeps stale "brain.json.*.tmp" and "brain.json.*.damaged" files, reads
  // the file and the key. A missing file gives the defaults (ruvov, no
  // dialogue, routing on); an unreadable, unusable or invalid one the
  // defaults with routing off, and stays where it is. Unless the file was
  // missing or allows routing with the ruvov provider, the routing
  // generation is invalidated. `keychain` must outlive the store.
  [[nodiscard]] static std::unique_ptr<BrainSettingsStore> load(
      const std::filesystem::path& data_dir, os::Keychain& keychain, CloudService service,
      std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

  BrainSettingsStore(const BrainSettingsStore&) = delete;
  BrainSettingsStore& operator=(const BrainSettingsStore&) = delete;

  // Hands the effective settings to the media hook and the built-in agent.
  void install();
  [[nodiscard]] BrainSettings get() const;
  [[nodiscard]] std::expected<BrainSettingsProjection, NodeFailure> read_projection() const;
  // Stores submitted settings: no key at all keeps the stored key, an empty
  // one clears it; refused settings give "desktop.invalid_input", a key the
  // secret store cannot keep and a file that cannot be replaced
  // "desktop.native_unavailable", with file, key and store unchanged.
  [[nodiscard]] std::expected<BrainSettingsProjection, NodeFailure> save_for_ui(
      BrainSettings submitted);
  [[nodiscard]] DialogueAccess dialogue_access() const;

  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

 private:
  BrainSettingsStore(std::filesystem::path path, os::Keychain& keychain, CloudService service,
                     BrainSettings settings, std::uint64_t counter);
  // REQUIRES: mutex_ is held.
  void install_locked() const;

  std::filesystem::path path_;
  os::Keychain& keychain_;
  CloudService service_;
  mutable std::mutex mutex_;
  BrainSettings settings_;  // guarded by mutex_; the key as in force
  std::atomic<std::uint64_t> counter_;
};

// The routing credential: the user's key, else the device's credential for
// the system's own AI service, trimmed; none when routing may not be used
// (routing off, the local provider, invalid settings) or the file cannot be
// read whole below 16385 bytes or is unusable. It reads the file itself.
[[nodiscard]] std::optional<std::string> ryx_access_at(const std::filesystem::path& data_dir,
                                                       os::Keychain& keychain,
                                                       const CloudService& service);

}  // namespace kova::brain
