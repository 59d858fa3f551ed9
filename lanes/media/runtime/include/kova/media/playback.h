// The playback port that the voice runtime implements over the loudspeaker.
//
//   auto session = out.start_playback({.sample_rate = 24000, .channels = 1});
//   auto written = out.write_playback(*session, block);   // Accepted, PlaybackFull or a refusal
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <variant>

#include "kova/media/ports.h"

namespace kova::media {

enum class PlaybackRefusal : std::uint8_t {
  NotStarted,
  OtherSession,
  TooLarge,  // more than MAX_FRAME_SAMPLES samples
  Empty,
  Stopped,  // the output failed
};

struct PlaybackAccepted {
  std::size_t depth = 0;  // samples queued after the write
  friend bool operator==(const PlaybackAccepted&, const PlaybackAccepted&) = default;
};
// The block would push the queued amount past the output's bound; nothing
// was queued.
struct PlaybackFull {
  std::size_t depth;
  friend bool operator==(const PlaybackFull&, const PlaybackFull&) = default;
};
using WriteOutcome = std::variant<PlaybackAccepted, PlaybackFull, PlaybackRefusal>;

enum class StopOutcome : std::uint8_t { Stopped, NotStarted, OtherSession };

// The block-size rule every write_playback applies before its session
// checks' results matter: an empty block and one of more than
// MAX_FRAME_SAMPLES samples are refused, anything else may be queued.
[[nodiscard]] std::optional<PlaybackRefusal> playback_block_refusal(std::size_t samples) noexcept;

class PlaybackPort {
 public:
  virtual ~PlaybackPort() = default;
  // A playback session handle; the loudspeaker takes 24,000 Hz mono only.
  [[nodiscard]] virtual std::expected<std::uint64_t, DeviceFault> start_playback(
      const DeviceStart& start) = 0;
  [[nodiscard]] virtual WriteOutcome write_playback(std::uint64_t session,
                                                    std::span<const std::int16_t> block) = 0;
  [[nodiscard]] virtual StopOutcome stop_playback(std::uint64_t session) = 0;
  // Samples still queued for output; 0 when not started or for another session.
  [[nodiscard]] virtual std::size_t playback_depth(std::uint64_t session) = 0;
};

}  // namespace kova::media
