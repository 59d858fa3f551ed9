// DevicePlaybackPort: 24 kHz mono speech on the default output device.
// Writers queue blocks, converted to the device rate, up to 30 seconds; the
// device's render callback drains the queue, copies each sample to every
// channel and on the way feeds the lip-sync monitor, the echo reference
// and the cutoff (barge-in) flag.
//
//   DevicePlaybackPort speaker(backend);
//   speaker.observe_lip_sync(monitor, playback_id);   // only while stopped
//   auto session = speaker.start_playback({.sample_rate = 24000, .channels = 1});
//   auto written = speaker.write_playback(*session, block);   // queued, full or refused
//
// The render callback never waits: when the writer holds the state it
// plays one buffer of silence; a buffer that runs dry is finished with
// silence and counted as one underrun.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kova/media/playback.h"
#include "kova/os/audio/audio_backend.h"
#include "kova/voice/linear_resampler.h"
#include "kova/voice/playback_monitor.h"
#include "kova/voice/playback_reference.h"

namespace kova::voice {

class DevicePlaybackPort final : public media::PlaybackPort {
 public:
  explicit DevicePlaybackPort(os::audio::AudioBackend& backend);
  ~DevicePlaybackPort() override;
  DevicePlaybackPort(const DevicePlaybackPort&) = delete;
  DevicePlaybackPort& operator=(const DevicePlaybackPort&) = delete;

  // Observers, stored only while stopped; they bind at the next start.
  void attach_cutoff(std::shared_ptr<std::atomic<bool>> cutoff);
  void observe_lip_sync(PlaybackMonitor monitor, std::string playback_id);
  // The port feeds the reference for as long as it lives.
  void observe_reference(PlaybackReference reference);

  [[nodiscard]] std::expected<std::uint64_t, media::DeviceFault> start_playback(
      const media::DeviceStart& start) override;
  [[nodiscard]] media::WriteOutcome write_playback(std::uint64_t session,
                                                   std::span<const std::int16_t> block) override;
  [[nodiscard]] media::StopOutcome stop_playback(std::uint64_t session) override;
  // Device-rate samples queued.
  [[nodiscard]] std::size_t playback_depth(std::uint64_t session) override;

  [[nodiscard]] bool playing() const noexcept { return stream_ != nullptr; }
  // The session of the last start, playing or not.
  [[nodiscard]] std::uint64_t session() const noexcept { return session_; }
  [[nodiscard]] std::uint64_t underruns() const;
  [[nodiscard]] std::uint32_t device_rate() const noexcept { return device_rate_; }

  struct PlaybackState;

 private:
  void release();

  os::audio::AudioBackend& backend_;
  std::unique_ptr<os::audio::AudioStream> stream_;
  std::optional<LinearResampler> resampler_;
  std::shared_ptr<std::atomic<bool>> failed_;
  std::shared_ptr<PlaybackState> state_;
  std::uint64_t session_ = 0;
  std::uint64_t next_session_ = 1;
  std::size_t max_depth_ = 0;
  std::uint32_t device_rate_ = 0;
  std::optional<std::pair<PlaybackMonitor, std::string>> lip_sync_;
  std::optional<ReferenceSender> reference_;
  std::shared_ptr<std::atomic<bool>> cutoff_;
};

}  // namespace kova::voice
