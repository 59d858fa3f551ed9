// The user's voice design, kept in "voice.json" in the data folder.
//
//   VoiceSettingsStore store = VoiceSettingsStore::load(data_dir);   // never fails
//   store.current().design.to_instruct();        // "male, young adult, low pitch, russian accent"
//   if (auto stored = store.update(settings); !stored) ...   // EmptyDesign or NotStored
//
// The file holds {"design": {...}} in the two-space indented layout without
// a final line feed; a trait that is not set has no line and "whisper" is
// always written. Reading refuses other and repeated keys at both levels,
// values outside the trait lists, a "whisper" that is not a boolean and
// trailing text; null or a missing trait means not set, a missing
// "whisper" false. A one-element array holding the design, and a design
// array of up to five values in member order, read the same way.
//
// Several holders keep their own instance over the same file; an instance
// reads the file once, when it is loaded.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "kova/contracts/voice.h"
#include "kova/json/error.h"

namespace kova::voice::host {

struct VoiceSettings {
  contracts::voice::VoiceDesign design;
  friend bool operator==(const VoiceSettings&, const VoiceSettings&) = default;
};

// "male", "young adult", "low pitch", no whisper, "russian accent".
[[nodiscard]] VoiceSettings default_voice_settings();

// No trait set and no whisper: never stored.
[[nodiscard]] bool is_empty_design(const contracts::voice::VoiceDesign& design) noexcept;

// The file's text to settings, or what was wrong (an unlisted member with
// the allowed ones, a value with the allowed values, ...).
[[nodiscard]] std::expected<VoiceSettings, json::Error> read_voice_settings(std::string_view text);
// The file's text of `settings`.
[[nodiscard]] std::string write_voice_settings(const VoiceSettings& settings);

enum class VoiceSettingsError : std::uint8_t {
  EmptyDesign,  // the empty design was given; nothing was touched
  NotStored,    // the file could not be replaced; file and memory keep the previous settings
};

class VoiceSettingsStore {
 public:
  static constexpr std::string_view kFileName = "voice.json";
  // Leftover temporary files looked at per load (later ones wait for a later load).
  static constexpr std::size_t kSweepEntries = 64;

  // Sweeps leftover temporary files (".voice.json.<n>.tmp" among the first
  // 64 entries of the folder), reads "voice.json" and keeps what it holds.
  // A missing or unreadable file gives the defaults and is left alone; a
  // damaged file, or one holding the empty design, is moved aside to
  // "voice.corrupt.<ms>.json" and gives the defaults. `now_ms` (Unix time in
  // milliseconds) names a set-aside file and seeds the temporary names.
  [[nodiscard]] static VoiceSettingsStore load(const std::filesystem::path& data_dir);
  [[nodiscard]] static VoiceSettingsStore load(const std::filesystem::path& data_dir,
                                               std::uint64_t now_ms);

  VoiceSettingsStore(const VoiceSettingsStore&) = delete;
  VoiceSettingsStore& operator=(const VoiceSettingsStore&) = delete;

  // A copy of the settings in force.
  [[nodiscard]] VoiceSettings current() const;

  // Replaces the file whole (".voice.json.<n>.tmp", created new, fsynced,
  // renamed over it) and then the settings in memory; answers the stored
  // settings. The empty design is refused before anything is touched.
  [[nodiscard]] std::expected<VoiceSettings, VoiceSettingsError> update(
      const VoiceSettings& settings);

  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

 private:
  VoiceSettingsStore(std::filesystem::path path, VoiceSettings settings, std::uint64_t counter)
      : path_(std::move(path)), settings_(std::move(settings)), counter_(counter) {}

  std::filesystem::path path_;
  mutable std::mutex mutex_;
  VoiceSettings settings_;  // guarded by mutex_
  std::atomic<std::uint64_t> counter_;
};

}  // namespace kova::voice::host
