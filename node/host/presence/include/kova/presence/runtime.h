// The presence runtime: the director behind one lock, with its settings kept
// in "presence.json" of the data folder (pretty JSON, two-space indent, no
// final newline), replaced through ".presence.json.<counter>.tmp", synced.
//
//   auto runtime = presence::PresenceRuntime::load(data_dir);   // defaults when missing
//   runtime->publish_occurrence(PresenceOccurrence::TimerFired, subject);
//   auto after = runtime->update_settings(changed);
//
// A damaged file (unreadable JSON or an ambient clip that does not loop) is
// moved to "presence.corrupt.<unix ms>.json" and the defaults apply;
// temporary files of an interrupted write are swept at load.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kova/presence/director.h"

namespace kova::presence {

enum class PresenceError : std::uint8_t { InvalidSettings, Storage };

// The lifetime of a published occurrence.
inline constexpr std::uint64_t kOccurrenceLifetimeMs = 30000;

// The settings file's text.
[[nodiscard]] std::string settings_text(const PresenceSettings& settings);
// The settings read from a file's text; none when they do not parse.
[[nodiscard]] std::optional<PresenceSettings> parse_settings(std::string_view text);

// The wall clock as Unix milliseconds (0 before 1970).
[[nodiscard]] std::uint64_t unix_now_ms() noexcept;

class PresenceRuntime {
 public:
  using Clock = std::uint64_t (*)();

  [[nodiscard]] static std::expected<std::shared_ptr<PresenceRuntime>, PresenceError> load(
      const std::filesystem::path& data_dir, Clock clock = &unix_now_ms);

  void publish_occurrence(PresenceOccurrence occurrence, std::optional<PresenceSubject> subject);
  [[nodiscard]] PresenceSnapshot snapshot();
  [[nodiscard]] std::expected<PresenceSnapshot, PresenceError> update_settings(
      PresenceSettings settings);

  PresenceRuntime(std::filesystem::path settings_path, PresenceDirector director, Clock clock);

 private:
  std::filesystem::path settings_path_;
  Clock clock_;
  std::mutex mutex_;
  PresenceDirector director_;  // REQUIRES: mutex_ held
  std::atomic<std::uint64_t> temp_counter_;
};

}  // namespace kova::presence
