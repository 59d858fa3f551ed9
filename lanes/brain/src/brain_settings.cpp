/*
 * Loads, saves and applies the brain's settings, with the rest of the process fed from one store
 * guarded by its mutex. At load the file is read, a missing key is taken from the secret store,
 * and an unusable file turns cloud routing off instead of falling back to open defaults. A save
 * goes to the secret store, then the file, then memory, and only then is the result installed for
 * the media hook and the agent. The settings kept are the user's own; the service's device
 * credential is mixed in on a copy whenever they are applied. `ryx_access_at` answers from the
 * file alone, without a store.
 */
#include "kova/brain/brain_settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include "kova/base/unicode.h"
#include "kova/brain/routing_generation.h"
#include "kova/os/agent/owned.h"
#include "kova/os/file.h"
#include "settings_files.h"

#ifndef KOVA_AI_SERVICE_ENDPOINT
// Used only when the build does not define its own value; the same holds for the provider base
// below.
#define KOVA_AI_SERVICE_ENDPOINT "https://api.kova.invalid/v1/ai"
#endif
#ifndef KOVA_PROVIDER_DEFAULT_BASE
#define KOVA_PROVIDER_DEFAULT_BASE "https://api.ruvov.invalid/v1"
#endif

namespace kova::brain {
namespace {

namespace fs = std::filesystem;
using Provider = core::BrainSettings::Provider;

// The store reads the whole file, whatever its size; the routing reader
// stops below 16385 bytes.
constexpr std::size_t kStoreReadLimit = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kRoutingReadLimit = 16384;

// A static inside a function is built at its first use, so a hook may be set during start-up of
// another source file without depending on initialisation order.
std::mutex& media_hook_mutex() {
  static std::mutex mutex;
  return mutex;
}
MediaInstallHook& media_hook() {
  static MediaInstallHook hook;
  return hook;
}

// An absent text and one of nothing but white space count the same, so a key of "  " is treated as
// no key.
bool blank(const std::optional<std::string>& text) {
  return !text || base::unicode::trim(*text).empty();
}

std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (blank(text)) return std::nullopt;
  return std::string(base::unicode::trim(*text));
}

bool routing_allowed(const BrainSettings& settings) {
  return settings.cloud_ryx && settings.core.provider == Provider::Ruvov;
}

// A failed lookup and a key that is not there both come out as none; callers cannot tell them
// apart.
std::optional<std::string> keychain_key(os::Keychain& keychain) {
  auto found = keychain.find(kKeychainService, kKeychainAccount);
  if (!found) return std::nullopt;
  return std::string(found->begin(), found->end());
}

// The file's settings with the key from the secret store when the file has
// none; none when the file is unusable or the settings invalid.
std::optional<BrainSettings> usable_settings(std::string_view text, os::Keychain& keychain) {
  auto read = read_brain_settings(text);
  if (!read) return std::nullopt;
  // Filled in before `validate`, so the check sees the settings as they will be used. A key in the
  // file wins over the stored one.
  if (!read->core.ruvov.api_key) read->core.ruvov.api_key = keychain_key(keychain);
  if (!read->core.validate()) return std::nullopt;
  return std::move(*read);
}

// Removes "brain.json.*.tmp" and "brain.json.*.damaged" older than an hour.
void sweep_brain_leftovers(const fs::path& folder, std::chrono::system_clock::time_point now) {
  const std::string prefix = std::string(BrainSettingsStore::kFileName) + ".";
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().string();
    if (name.size() <= 10 || !name.starts_with(prefix) ||
        !(name.ends_with(".tmp") || name.ends_with(".damaged"))) {
      continue;
    }
    struct stat info {};
    // `lstat` looks at the entry itself, so a symbolic link is judged by its own age and not by
    // its target's.
    if (::lstat(it->path().c_str(), &info) != 0) continue;
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) +
            std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    // A modification time in the future, as after a clock change, gives no usable age, and the
    // file is left alone.
    if (now < modified) continue;
    // The age is cut to whole seconds and must exceed the limit: with an hour, 3600.9 s becomes
    // 3600 and stays, 3601 s goes.
    if (std::chrono::duration_cast<std::chrono::seconds>(now - modified) >
        BrainSettingsStore::kStaleAfter) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

// The key itself does not leave through the projection, only whether a non-blank one is set.
BrainSettingsProjection projection_of(const BrainSettings& settings) {
  return BrainSettingsProjection{settings.core.ruvov.api_base, settings.core.ruvov.model,
                                 settings.core.provider,       settings.cloud_dialogue,
                                 settings.cloud_ryx,           !blank(settings.core.ruvov.api_key)};
}

}  // namespace

CloudService build_cloud_service() {
  return CloudService{KOVA_AI_SERVICE_ENDPOINT, KOVA_PROVIDER_DEFAULT_BASE, std::nullopt};
}

// The user's own choice comes first: a local provider or a non-blank key returns the settings
// unchanged. Otherwise a device credential, if there is one, replaces base address and key
// together, so that the credential is not sent to an address the user typed. The model stays as
// set.
BrainSettings effective_settings(const BrainSettings& settings, const CloudService& service) {
  if (settings.core.provider == Provider::Local || !blank(settings.core.ruvov.api_key)) {
    return settings;
  }
  if (!service.device_credential) return settings;
  BrainSettings effective = settings;
  effective.core.provider = Provider::Ruvov;
  effective.core.ruvov.api_base = service.ai_endpoint;
  effective.core.ruvov.api_key = service.device_credential;
  return effective;
}

void set_media_install_hook(MediaInstallHook hook) {
  const std::lock_guard lock(media_hook_mutex());
  media_hook() = std::move(hook);
}

BrainSettingsStore::BrainSettingsStore(fs::path path, os::Keychain& keychain, CloudService service,
                                       BrainSettings settings, std::uint64_t counter)
    : path_(std::move(path)),
      keychain_(keychain),
      service_(std::move(service)),
      settings_(std::move(settings)),
      counter_(counter) {}

std::unique_ptr<BrainSettingsStore> BrainSettingsStore::load(
    const fs::path& data_dir, os::Keychain& keychain, CloudService service,
    std::chrono::system_clock::time_point now) {
  fs::path path = data_dir / kFileName;
  sweep_brain_leftovers(data_dir, now);
  BrainSettings settings;
  bool missing = false;
  auto text = os::read_file_limited(path, kStoreReadLimit);
  // A missing file is a first start and keeps the defaults. Any other read error lands in the last
  // branch together with unusable text, where routing is switched off.
  if (!text && text.error().code == ENOENT) {
    missing = true;
  } else if (auto usable = text ? usable_settings(*text, keychain) : std::nullopt) {
    settings = std::move(*usable);
  } else {
    settings.cloud_ryx = false;
  }
  if (!missing && !routing_allowed(settings)) ryx_lane::invalidate();
  // The counter for temporary names starts at the current time in milliseconds, which keeps names
  // apart from those an earlier run left behind.
  return std::unique_ptr<BrainSettingsStore>(
      new BrainSettingsStore(std::move(path), keychain, std::move(service), std::move(settings),
                             settings_files::unix_ms(now)));
}

void BrainSettingsStore::install() {
  const std::lock_guard lock(mutex_);
  install_locked();
}

// Expects `mutex_` to be held by the caller, as `install` and `save_for_ui` do.
void BrainSettingsStore::install_locked() const {
  const BrainSettings effective = effective_settings(settings_, service_);
  {
    // The hook runs under its own mutex, so it must not call `set_media_install_hook`, which would
    // wait for that same lock.
    const std::lock_guard lock(media_hook_mutex());
    if (media_hook()) media_hook()(effective);
  }
  const core::RuvovBrainSettings& ruvov = effective.core.ruvov;
  const std::optional<std::string> key = trimmed(ruvov.api_key);
  std::string base = service_.ai_endpoint;
  // With a local provider or a key, the set base address is used, or the provider's default if
  // that is blank. Without a key the service endpoint stands, whatever base the user has entered.
  if (effective.core.provider == Provider::Local || key) {
    base = trimmed(ruvov.api_base).value_or(service_.provider_default_base);
  }
  const std::string model = trimmed(ruvov.model).value_or(std::string(kDefaultModel));
  os::agent::owned::install(base, model, key);
}

BrainSettings BrainSettingsStore::get() const {
  const std::lock_guard lock(mutex_);
  return settings_;
}

std::expected<BrainSettingsProjection, NodeFailure> BrainSettingsStore::read_projection() const {
  const std::lock_guard lock(mutex_);
  return projection_of(settings_);
}

std::expected<BrainSettingsProjection, NodeFailure> BrainSettingsStore::save_for_ui(
    BrainSettings submitted) {
  const std::lock_guard lock(mutex_);
  // The UI is shown only whether a key exists, so a submission without one means "unchanged". To
  // delete the key it has to send a blank text, which `keep_key` turns into a removal.
  if (!submitted.core.ruvov.api_key) submitted.core.ruvov.api_key = settings_.core.ruvov.api_key;
  if (!submitted.core.validate()) {
    return std::unexpected(NodeFailure::desktop(DesktopError::InvalidInput));
  }

  // The key goes to the secret store first; should the file not follow, the
  // previous key is put back.
  const auto keep_key = [this](const std::optional<std::string>& key) {
    if (blank(key)) {
      (void)keychain_.remove(kKeychainService, kKeychainAccount);
      return true;
    }
    const std::vector<std::uint8_t> bytes(key->begin(), key->end());
    return keychain_.store(kKeychainService, kKeychainAccount, bytes).has_value();
  };
  if (!keep_key(submitted.core.ruvov.api_key)) {
    return std::unexpected(NodeFailure::desktop(DesktopError::NativeUnavailable));
  }

  // The file gets a copy without the key, which lives in the secret store alone; `settings_` keeps
  // the full version.
  BrainSettings in_file = submitted;
  in_file.core.ruvov.api_key = std::nullopt;
  const std::uint64_t n = counter_.fetch_add(1);
  const fs::path temporary =
      path_.parent_path() / (std::string(kFileName) + "." + std::to_string(n) + ".tmp");
  // A failed temporary file stays for the sweep of a later start.
  if (!os::replace_file_through(path_, temporary, write_brain_settings(in_file),
                                os::TemporaryCreate::Truncate, 0666, os::FailedTemporary::Keep)) {
    (void)keep_key(settings_.core.ruvov.api_key);
    return std::unexpected(NodeFailure::desktop(DesktopError::NativeUnavailable));
  }

  // Memory changes only after key and file are both written, so a failed save leaves the running
  // settings as they were.
  settings_ = std::move(submitted);
  if (!routing_allowed(settings_)) ryx_lane::invalidate();
  install_locked();
  return projection_of(settings_);
}

DialogueAccess BrainSettingsStore::dialogue_access() const {
  const BrainSettings settings = get();
  if (!settings.cloud_dialogue) return DialogueAccess{};
  // Starts from default settings and not the stored ones, so the user's own key plays no part in
  // the dialogue access.
  const BrainSettings service_only = effective_settings(BrainSettings{}, service_);
  return DialogueAccess{true, service_only.core.ruvov_api_key()};
}

// Reads the file afresh at each call. No file means defaults, but any other read error, a file
// over the limit or invalid settings refuse access, in line with `load` switching routing off for
// an unusable file.
std::optional<std::string> ryx_access_at(const fs::path& data_dir, os::Keychain& keychain,
                                         const CloudService& service) {
  BrainSettings settings;
  auto text = os::read_file_limited(data_dir / BrainSettingsStore::kFileName, kRoutingReadLimit);
  if (!text) {
    if (text.error().code != ENOENT) return std::nullopt;
  } else {
    auto usable = usable_settings(*text, keychain);
    if (!usable) return std::nullopt;
    settings = std::move(*usable);
  }
  if (!routing_allowed(settings)) return std::nullopt;
  return effective_settings(settings, service).core.ruvov_api_key();
}

}  // namespace kova::brain
