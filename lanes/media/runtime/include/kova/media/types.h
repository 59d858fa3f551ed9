// Audio frames: 16-bit signed linear PCM, interleaved when there is more
// than one channel.
//
//   auto frame = AudioFrame::from_slice(seq, at_ms, 16000, 1, samples, 160);
//   if (!frame) ...   // FrameError::TooLarge or FrameError::BadLayout
//
// A frame owns its samples; copying a frame copies them. No frame holds
// more than MAX_FRAME_SAMPLES samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace kova::media {

// The most samples any frame (or playback block) holds.
inline constexpr std::size_t MAX_FRAME_SAMPLES = 192'000;

enum class FrameError : std::uint8_t {
  TooLarge,   // more samples than the caller's bound or MAX_FRAME_SAMPLES, or a bound out of range
  BadLayout,  // no samples, no channels, or not a whole number of channel groups
};

struct AudioFrame {
  std::vector<std::int16_t> samples;
  std::uint64_t sequence = 0;        // numbered 1, 2, ... in its capture stream, saturating
  std::uint64_t captured_at_ms = 0;  // since the stream started; 0 without a start time
  std::uint32_t sample_rate = 0;     // per channel
  std::uint16_t channels = 1;        // never 0

  // A new frame holding a copy of `samples`. The bound is checked before the
  // layout: TooLarge when there are more than `max_samples` or
  // MAX_FRAME_SAMPLES samples or `max_samples` is not 1 to MAX_FRAME_SAMPLES;
  // then BadLayout for no channels, no samples or a partial channel group.
  [[nodiscard]] static std::expected<AudioFrame, FrameError> from_slice(
      std::uint64_t sequence, std::uint64_t captured_at_ms, std::uint32_t sample_rate,
      std::uint16_t channels, std::span<const std::int16_t> samples, std::size_t max_samples);

  friend bool operator==(const AudioFrame&, const AudioFrame&) = default;
};

// A frame with the capture or voice session it belongs to: what the capture
// queue, the playback reference bus and the echo canceller carry.
struct SessionFrame {
  AudioFrame frame;
  std::uint64_t session = 0;
  friend bool operator==(const SessionFrame&, const SessionFrame&) = default;
};

}  // namespace kova::media
