// DeviceCapturePort: the default microphone as 16 kHz mono frames of 160
// samples. The device's real-time callback mixes to mono, resamples, cuts
// frames and pushes them into a 64-frame ring that overwrites its oldest
// frame (counted in evicted_frames); the pipeline thread pulls frames with
// read_frame, which never blocks.
//
//   DeviceCapturePort mic(backend);
//   auto session = mic.start_device({.sample_rate = 16000, .channels = 1});
//   auto frame = mic.read_frame(*session, 160);   // a frame, nothing yet, or a fault
//   mic.stop_device(*session);
//
// Faults: Gone when the stream reported an error, no frame came for 3 s, or
// the session was stopped; Unavailable without a default device or for
// another device; Busy while running; Unsupported for anything but 16 kHz
// mono, a device format other than 16-bit or float, or a frame limit outside
// 160..192,000; Session for a handle never started or one from before the
// last start; Io when the device layer fails. A read checks the session,
// then the stream's failure, then the limit, and only then takes a frame, so
// a bad limit leaves the waiting frames where they are.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "kova/media/ports.h"
#include "kova/os/audio/audio_backend.h"
#include "kova/voice/monotonic_clock.h"

namespace kova::voice {

class FrameRing;

class DeviceCapturePort final : public media::DevicePort, public media::FramePort {
 public:
  explicit DeviceCapturePort(os::audio::AudioBackend& backend,
                             MonotonicClock clock = system_monotonic_clock());
  ~DeviceCapturePort() override;
  DeviceCapturePort(const DeviceCapturePort&) = delete;
  DeviceCapturePort& operator=(const DeviceCapturePort&) = delete;

  [[nodiscard]] std::expected<std::uint64_t, media::DeviceFault> start_device(
      const media::DeviceStart& start) override;
  [[nodiscard]] std::expected<void, media::DeviceFault> stop_device(std::uint64_t session) override;
  [[nodiscard]] std::expected<std::optional<media::AudioFrame>, media::DeviceFault> read_frame(
      std::uint64_t session, std::size_t max_samples) override;

  // Frames the ring overwrote since the last start (kept after a stop).
  [[nodiscard]] std::uint64_t evicted_frames() const noexcept;
  [[nodiscard]] bool running() const noexcept { return stream_ != nullptr; }

  struct Shared;

 private:
  os::audio::AudioBackend& backend_;
  MonotonicClock clock_;
  std::unique_ptr<os::audio::AudioStream> stream_;
  std::shared_ptr<Shared> shared_;  // the ring, the counter and the failure flag
  std::uint64_t session_ = 0;
  std::optional<std::uint64_t> stopped_session_;  // the last session stopped
  std::uint64_t next_session_ = 1;
  std::uint64_t frame_sequence_ = 0;
  std::uint64_t evicted_when_stopped_ = 0;
  std::optional<std::chrono::steady_clock::time_point> last_frame_at_;
  std::optional<std::chrono::steady_clock::time_point> started_at_;
};

// A float sample to 16 bits: clamped to [-1, 1], x 32767, rounded half
// away from zero.
[[nodiscard]] std::int16_t float_to_sample(float value) noexcept;

}  // namespace kova::voice
