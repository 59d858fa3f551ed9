#include "kova/presence/runtime.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <limits>
#include <system_error>

#include "kova/json/api.h"
#include "kova/json/writer.h"
#include "kova/os/file.h"

KOVA_JSON_EXTERN(kova::presence::PresenceSettings);

namespace kova::presence {
namespace {

constexpr std::string_view kSettingsName = "presence.json";
// The file is read whole, whatever its size: only its content decides
// whether it is kept or set aside.
constexpr std::size_t kSettingsReadLimit = std::numeric_limits<std::size_t>::max();
// How many folder entries the sweep of leftover temporary files looks at.
constexpr int kSweepEntries = 64;

void sweep_temporary_files(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  int seen = 0;
  for (; !error && it != std::filesystem::directory_iterator() && seen < kSweepEntries;
       it.increment(error), ++seen) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(".presence.json.") && name.ends_with(".tmp")) {
      std::error_code ignored;
      std::filesystem::remove(it->path(), ignored);
    }
  }
}

}  // namespace

std::uint64_t unix_now_ms() noexcept {
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return 0;
  const auto seconds = static_cast<std::uint64_t>(now.tv_sec);
  if (seconds > UINT64_MAX / 1000) return UINT64_MAX;
  const std::uint64_t millis = static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
  return seconds * 1000 > UINT64_MAX - millis ? UINT64_MAX : seconds * 1000 + millis;
}

std::string settings_text(const PresenceSettings& settings) {
  return json::indented(json::to_json(settings));
}

std::optional<PresenceSettings> parse_settings(std::string_view text) {
  auto settings = json::from_text<PresenceSettings>(text);
  if (!settings) return std::nullopt;
  return *std::move(settings);
}

PresenceRuntime::PresenceRuntime(std::filesystem::path settings_path, PresenceDirector director,
                                 Clock clock)
    : settings_path_(std::move(settings_path)),
      clock_(clock),
      director_(std::move(director)),
      temp_counter_(clock()) {}

std::expected<std::shared_ptr<PresenceRuntime>, PresenceError> PresenceRuntime::load(
    const std::filesystem::path& data_dir, Clock clock) {
  const std::filesystem::path path = data_dir / kSettingsName;
  sweep_temporary_files(data_dir);
  PresenceSettings settings;
  auto text = os::read_file_limited(path, kSettingsReadLimit);
  if (text) {
    auto parsed = parse_settings(*text);
    if (parsed && is_looping_clip_id(parsed->ambient_animation_id)) {
      settings = *std::move(parsed);
    } else {
      const std::filesystem::path aside =
          data_dir / ("presence.corrupt." + std::to_string(clock()) + ".json");
      (void)std::rename(path.c_str(), aside.c_str());
    }
  } else if (text.error().code != ENOENT) {
    return std::unexpected(PresenceError::Storage);
  }
  auto director = PresenceDirector::new_(std::move(settings));
  if (!director) return std::unexpected(PresenceError::Storage);
  return std::make_shared<PresenceRuntime>(path, *std::move(director), clock);
}

void PresenceRuntime::publish_occurrence(PresenceOccurrence occurrence,
                                         std::optional<PresenceSubject> subject) {
  const std::uint64_t now = clock_();
  const std::lock_guard lock(mutex_);
  director_.publish_occurrence(occurrence, subject, now, kOccurrenceLifetimeMs);
}

PresenceSnapshot PresenceRuntime::snapshot() {
  const std::uint64_t now = clock_();
  const std::lock_guard lock(mutex_);
  return director_.snapshot(now);
}

std::expected<PresenceSnapshot, PresenceError> PresenceRuntime::update_settings(
    PresenceSettings settings) {
  if (!is_looping_clip_id(settings.ambient_animation_id)) {
    return std::unexpected(PresenceError::InvalidSettings);
  }
  const std::uint64_t counter = temp_counter_.fetch_add(1);
  const std::filesystem::path folder = settings_path_.parent_path();
  if (folder.empty()) return std::unexpected(PresenceError::Storage);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(PresenceError::Storage);
  const std::filesystem::path temporary =
      folder / (".presence.json." + std::to_string(counter) + ".tmp");
  // A failed write leaves its temporary file for the next load's sweep.
  if (!os::replace_file_through(settings_path_, temporary, settings_text(settings),
                                os::TemporaryCreate::Exclusive, 0666, os::FailedTemporary::Keep)) {
    return std::unexpected(PresenceError::Storage);
  }
  {
    const std::lock_guard lock(mutex_);
    director_.replace_settings(std::move(settings));
  }
  return snapshot();
}

}  // namespace kova::presence
