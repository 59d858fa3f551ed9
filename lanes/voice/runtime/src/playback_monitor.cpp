/*
 * Turns rendered PCM into a coarse lip-sync track: samples gather in short windows, and each full
 * window yields one viseme code from its loudness, peak and sign-change rate, stored in a ring of
 * recent entries. PlaybackMonitor guards one optional analysis with a mutex: begin replaces it,
 * push_rendered feeds it and clear removes it. The feeding side waits for the lock, while snapshot
 * and try_analysis give up at once if it is taken.
 */
#include "kova/voice/playback_monitor.h"

#include <cmath>
#include <limits>

#include "kova/voice/internal/saturating.h"

namespace kova::voice {
using internal::add_saturating;

// The window is the rate divided by 32, rounded up: 22050 gives 690 samples. A rate of 0 still
// gives 1, which keeps the divisions in close_window defined.
PcmLipSync::PcmLipSync(std::uint32_t sample_rate, std::string playback_id)
    : playback_id_(std::move(playback_id)),
      window_(std::max<std::uint64_t>(1, (std::uint64_t{sample_rate} + 31) / 32)),
      sample_rate_(sample_rate) {}

std::uint8_t PcmLipSync::newest_viseme() const noexcept {
  if (count_ == 0) return 0;
  return entries_[(first_ + count_ - 1) % kEntries].viseme;
}

void PcmLipSync::push(float sample) noexcept {
  // The first sample of a window is not compared with the last one of the window before, so a sign
  // change on the border goes uncounted.
  if (in_window_ > 0 && std::signbit(sample) != std::signbit(last_sample_)) {
    if (crossings_ != std::numeric_limits<std::uint32_t>::max()) ++crossings_;
  }
  last_sample_ = sample;
  sum_squares_ += static_cast<double>(sample) * static_cast<double>(sample);
  peak_ = std::max(peak_, std::fabs(sample));
  ++in_window_;
  add_saturating(analysed_, 1);
  if (in_window_ >= window_) close_window();
}

void PcmLipSync::close_window() noexcept {
  const std::uint64_t n = window_;
  const auto level = static_cast<float>(std::sqrt(sum_squares_ / static_cast<double>(n)));
  const float crossing_rate = static_cast<float>(crossings_) / static_cast<float>(n);
  std::uint8_t code = 0;
  if (level >= 0.012F) {
    add_saturating(voiced_, 1);
    // The first match wins, so the order matters: level 0.06 with crossing rate 0.30 gives 1 after
    // a window of level 0.01, but 7 after one of level 0.04.
    if (level > 0.05F && last_level_ < 0.018F) {
      code = 1;
    } else if (crossing_rate > 0.28F) {
      code = 7;
    } else if (crossing_rate > 0.18F) {
      code = 2;
    } else if (level < 0.07F && peak_ / std::max(level, 0.000001F) > 5.5F) {
      code = 3;
    } else if (level > 0.13F) {
      code = 10;
    } else if (level > 0.08F) {
      code = 11;
    } else if (level > 0.045F) {
      code = 12;
    } else {
      code = 13;
    }
  }
  if (code != current_) {
    add_saturating(changes_, 1);
    current_ = code;
  }
  // Stamps the entry with the middle of its window: with 500-sample windows the second one closes
  // at 1000 and is stamped 750.
  const std::uint64_t half = n / 2;
  const Entry entry{analysed_ > half ? analysed_ - half : 0, code};
  // In a full ring the oldest entry is overwritten and first_ moves on, so newest_viseme still
  // finds the latest.
  if (count_ == kEntries) {
    entries_[first_] = entry;
    first_ = (first_ + 1) % kEntries;
    add_saturating(dropped_, 1);
  } else {
    entries_[(first_ + count_) % kEntries] = entry;
    ++count_;
  }
  add_saturating(windows_, 1);
  last_level_ = level;
  in_window_ = 0;
  sum_squares_ = 0;
  peak_ = 0;
  crossings_ = 0;
}

PlaybackMonitor::PlaybackMonitor() : shared_(std::make_shared<Shared>()) {}

void PlaybackMonitor::begin(std::uint32_t sample_rate, std::string playback_id) {
  const std::lock_guard lock(shared_->mutex);
  shared_->analysis.emplace(sample_rate, std::move(playback_id));
}

void PlaybackMonitor::push_rendered(std::span<const std::int16_t> samples) {
  const std::lock_guard lock(shared_->mutex);
  if (!shared_->analysis) return;
  for (const std::int16_t s : samples) shared_->analysis->push(lip_sync_sample(s));
  add_saturating(shared_->analysis->rendered_samples, samples.size());
}

void PlaybackMonitor::clear() {
  const std::lock_guard lock(shared_->mutex);
  shared_->analysis.reset();
}

std::optional<LipSyncSnapshot> PlaybackMonitor::snapshot() const {
  const std::unique_lock lock(shared_->mutex, std::try_to_lock);
  if (!lock.owns_lock() || !shared_->analysis || shared_->analysis->windows() == 0) {
    return std::nullopt;
  }
  const PcmLipSync& a = *shared_->analysis;
  // Caps the product instead of letting it wrap. 24000 samples at 48000 Hz give 500 ms.
  const std::uint64_t ms = a.rendered_samples > std::numeric_limits<std::uint64_t>::max() / 1000
                               ? std::numeric_limits<std::uint64_t>::max()
                               : a.rendered_samples * 1000;
  return LipSyncSnapshot{.playback_id = a.playback_id(),
                         .rendered_ms = ms / std::max<std::uint64_t>(a.sample_rate(), 1),
                         .windows = a.windows(),
                         .voiced_windows = a.voiced_windows(),
                         .viseme_changes = a.viseme_changes(),
                         .dropped_entries = a.dropped_entries(),
                         .viseme = a.newest_viseme()};
}

// The returned Access keeps the lock, so push_rendered waits for as long as the caller holds it.
// Its pointer is set when the lock was won and an analysis exists.
PlaybackMonitor::Access PlaybackMonitor::try_analysis() const {
  Access access;
  access.lock_ = std::unique_lock(shared_->mutex, std::try_to_lock);
  if (access.lock_.owns_lock() && shared_->analysis) access.analysis_ = &*shared_->analysis;
  return access;
}

}  // namespace kova::voice
