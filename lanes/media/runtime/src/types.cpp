/*
 * Guards the size and shape of audio blocks: a slice is checked before it is copied into an
 * AudioFrame, a playback block is measured against the same MAX_FRAME_SAMPLES, and queued frames
 * leave oldest first.
 */
#include "kova/media/types.h"

#include "kova/media/near_end/types.h"
#include "kova/media/playback.h"
#include "kova/media/queue.h"

namespace kova::media {

std::expected<AudioFrame, FrameError> AudioFrame::from_slice(
    std::uint64_t sequence, std::uint64_t captured_at_ms, std::uint32_t sample_rate,
    std::uint16_t channels, std::span<const std::int16_t> samples, std::size_t max_samples) {
  const std::size_t n = samples.size();
  // The caller's bound is checked too, so a bound of 0 or one above MAX_FRAME_SAMPLES is refused
  // whatever the block holds.
  if (max_samples == 0 || max_samples > MAX_FRAME_SAMPLES || n > max_samples) {
    return std::unexpected(FrameError::TooLarge);
  }
  // The zero test has to come before the modulo, since n % 0 is undefined. 161 samples in 2
  // channels leave one over and are refused.
  if (channels == 0 || n == 0 || n % channels != 0) return std::unexpected(FrameError::BadLayout);
  return AudioFrame{.samples = std::vector<std::int16_t>(samples.begin(), samples.end()),
                    .sequence = sequence,
                    .captured_at_ms = captured_at_ms,
                    .sample_rate = sample_rate,
                    .channels = channels};
}

std::optional<SessionFrame> BoundedFrameQueue::take() {
  if (frames_.empty()) return std::nullopt;
  SessionFrame front = std::move(frames_.front());
  frames_.pop_front();
  return front;
}

std::optional<PlaybackRefusal> playback_block_refusal(std::size_t samples) noexcept {
  if (samples == 0) return PlaybackRefusal::Empty;
  if (samples > MAX_FRAME_SAMPLES) return PlaybackRefusal::TooLarge;
  return std::nullopt;
}

namespace near_end {

ProcessedNearEndFrame ProcessedNearEndFrame::duplicate_bounded() const {
  // A copy of the vector is a new array of the same length.
  return *this;
}

}  // namespace near_end
}  // namespace kova::media
