/*
 * Keeps one voice design in memory and in a JSON file in the data folder. Loading sweeps leftover
 * temporaries, then reads the file, and falls back to the default design when the file cannot be
 * read or used. An update writes the file through a temporary and changes the memory copy after
 * that succeeds, so a failed write leaves the earlier settings current. One mutex guards the copy
 * and puts concurrent updates in order.
 */
#include "kova/voice/host/voice_settings.h"

#include <chrono>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include "kova/os/file.h"

namespace kova::voice::host {
namespace {

namespace fs = std::filesystem;
namespace vo = contracts::voice;

// The file is read whole, whatever its size: only its content decides
// whether it is kept or set aside.
constexpr std::size_t kVoiceReadLimit = std::numeric_limits<std::size_t>::max();

std::uint64_t unix_ms_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before 1970 gives a negative count, which the cast would turn into a huge number.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Removes ".voice.json.*.tmp" among the first entries the listing yields.
void sweep_voice_temporaries(const fs::path& folder) {
  const std::string prefix = "." + std::string(VoiceSettingsStore::kFileName) + ".";
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return;
  std::size_t seen = 0;
  // The bound counts entries that do not match as well, so a temporary listed beyond it stays
  // until a later sweep.
  for (; it != fs::directory_iterator() && seen < VoiceSettingsStore::kSweepEntries;
       it.increment(error), ++seen) {
    if (error) break;
    const std::string name = it->path().filename().string();
    if (name.size() >= 4 && name.starts_with(prefix) && name.ends_with(".tmp")) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

}  // namespace

VoiceSettings default_voice_settings() {
  return VoiceSettings{vo::VoiceDesign{vo::VoiceSex::Male, vo::VoiceAge::YoungAdult,
                                       vo::VoicePitch::Low, false, vo::VoiceAccent::Russian}};
}

bool is_empty_design(const vo::VoiceDesign& design) noexcept {
  return design == vo::VoiceDesign{};
}

VoiceSettingsStore VoiceSettingsStore::load(const fs::path& data_dir) {
  return load(data_dir, unix_ms_now());
}

VoiceSettingsStore VoiceSettingsStore::load(const fs::path& data_dir, std::uint64_t now_ms) {
  fs::path path = data_dir / kFileName;
  sweep_voice_temporaries(data_dir);
  VoiceSettings settings = default_voice_settings();
  if (auto text = os::read_file_limited(path, kVoiceReadLimit)) {
    auto read = read_voice_settings(*text);
    // A file that parses but holds the empty design is set aside like one that does not parse.
    if (read && !is_empty_design(read->design)) {
      settings = std::move(*read);
    } else if (path.has_parent_path()) {
      std::error_code ignored;
      // With now_ms 1700 the name is voice.corrupt.1700.json. If the rename fails, loading still
      // goes on with the default.
      fs::rename(path, path.parent_path() / ("voice.corrupt." + std::to_string(now_ms) + ".json"),
                 ignored);
    }
  }
  return VoiceSettingsStore(std::move(path), std::move(settings), now_ms);
}

VoiceSettings VoiceSettingsStore::current() const {
  const std::lock_guard lock(mutex_);
  return settings_;
}

std::expected<VoiceSettings, VoiceSettingsError> VoiceSettingsStore::update(
    const VoiceSettings& settings) {
  if (is_empty_design(settings.design)) return std::unexpected(VoiceSettingsError::EmptyDesign);
  // Held across the write, so file and memory take concurrent updates in the same order.
  const std::lock_guard lock(mutex_);
  // A failed attempt uses up its number too, so two updates of one store do not share a temporary
  // name.
  const std::uint64_t n = counter_.fetch_add(1);
  if (!path_.has_parent_path()) return std::unexpected(VoiceSettingsError::NotStored);
  const fs::path folder = path_.parent_path();
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::unexpected(VoiceSettingsError::NotStored);
  const fs::path temporary =
      folder / ("." + path_.filename().string() + "." + std::to_string(n) + ".tmp");
  if (!os::replace_file_through(path_, temporary, write_voice_settings(settings),
                                os::TemporaryCreate::Exclusive)) {
    return std::unexpected(VoiceSettingsError::NotStored);
  }
  settings_ = settings;
  return settings_;
}

}  // namespace kova::voice::host
