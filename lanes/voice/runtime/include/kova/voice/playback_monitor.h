// PlaybackMonitor: the lip-sync analysis of the samples actually rendered.
// Each window of ceil(rate / 32) samples gets a mouth-shape (viseme) code;
// the talk scene asks for a snapshot on every tick.
//
//   PlaybackMonitor monitor;                 // copies share one analysis
//   monitor.begin(24000, playback_id);       // the playback port, at start
//   monitor.push_rendered(samples);          // a call leg's writer
//   if (auto snap = monitor.snapshot()) mouth = snap->viseme;   // never waits
//   monitor.clear();                         // at stop
//
// The output device's render callback uses the analysis directly, under a
// lock it only tries (try_analysis), and skips a buffer when it is busy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace kova::voice {

// The viseme analysis of one playback: windows of samples in [-1, 1).
class PcmLipSync {
 public:
  static constexpr std::size_t kEntries = 256;

  struct Entry {
    std::uint64_t position = 0;  // the sample index of the window's centre
    std::uint8_t viseme = 0;
  };

  PcmLipSync(std::uint32_t sample_rate, std::string playback_id);

  void push(float sample) noexcept;

  [[nodiscard]] std::uint64_t window_length() const noexcept { return window_; }
  [[nodiscard]] std::uint64_t windows() const noexcept { return windows_; }
  [[nodiscard]] std::uint64_t voiced_windows() const noexcept { return voiced_; }
  [[nodiscard]] std::uint64_t viseme_changes() const noexcept { return changes_; }
  [[nodiscard]] std::uint64_t dropped_entries() const noexcept { return dropped_; }
  [[nodiscard]] std::size_t entry_count() const noexcept { return count_; }
  // The code of the newest entry; 0 without entries.
  [[nodiscard]] std::uint8_t newest_viseme() const noexcept;
  [[nodiscard]] const std::string& playback_id() const noexcept { return playback_id_; }
  [[nodiscard]] std::uint32_t sample_rate() const noexcept { return sample_rate_; }

  std::uint64_t rendered_samples = 0;  // saturating; kept by the feeder

 private:
  void close_window() noexcept;

  std::array<Entry, kEntries> entries_{};  // a ring; reserved up front
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  std::string playback_id_;
  std::uint64_t window_;
  std::uint64_t in_window_ = 0;
  std::uint64_t analysed_ = 0;
  double sum_squares_ = 0;
  std::uint64_t windows_ = 0;
  std::uint64_t voiced_ = 0;
  std::uint64_t changes_ = 0;
  std::uint64_t dropped_ = 0;
  float peak_ = 0;
  std::uint32_t crossings_ = 0;
  float last_sample_ = 0;
  float last_level_ = 0;
  std::uint8_t current_ = 0;
  std::uint32_t sample_rate_;
};

struct LipSyncSnapshot {
  std::string playback_id;
  std::uint64_t rendered_ms = 0;
  std::uint64_t windows = 0;
  std::uint64_t voiced_windows = 0;
  std::uint64_t viseme_changes = 0;
  std::uint64_t dropped_entries = 0;
  std::uint8_t viseme = 0;  // 0: not speaking
  friend bool operator==(const LipSyncSnapshot&, const LipSyncSnapshot&) = default;
};

class PlaybackMonitor {
 public:
  PlaybackMonitor();

  // Starts a new analysis (waits for the lock), replacing any earlier one.
  void begin(std::uint32_t sample_rate, std::string playback_id);
  // Analyses 16-bit samples (each x 1/32768) when an analysis is active;
  // waits for the lock.
  void push_rendered(std::span<const std::int16_t> samples);
  // Ends the analysis (waits for the lock).
  void clear();
  // Never waits: none when the lock is busy, no analysis is active, or no
  // window has completed yet.
  [[nodiscard]] std::optional<LipSyncSnapshot> snapshot() const;

  // For the render callback: the lock, tried once. The analysis is present
  // only when the lock was taken and an analysis is active.
  class Access {
   public:
    [[nodiscard]] PcmLipSync* analysis() const noexcept { return analysis_; }

   private:
    friend class PlaybackMonitor;
    std::unique_lock<std::mutex> lock_;
    PcmLipSync* analysis_ = nullptr;
  };
  [[nodiscard]] Access try_analysis() const;

 private:
  struct Shared {
    std::mutex mutex;
    std::optional<PcmLipSync> analysis;
  };
  std::shared_ptr<Shared> shared_;
};

// A 16-bit sample as the analysis takes it: -32768 is exactly -1.0.
[[nodiscard]] constexpr float lip_sync_sample(std::int16_t s) noexcept {
  return static_cast<float>(s) * 0.000030517578F;
}

}  // namespace kova::voice
