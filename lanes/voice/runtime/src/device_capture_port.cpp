/*
 * Turns the default input device's callbacks into fixed-size mono frames at 16 kHz for a reader
 * that polls. On the device's side a CaptureAssembler averages the channels, resamples where the
 * rates differ and pushes full frames into a ring; read_frame takes them out on the caller's side.
 * Ring, eviction count and failure flag sit in Shared, which the callbacks and the port own
 * jointly. start_device hands out the session number that read_frame and stop_device require, and
 * three seconds without a frame count as a lost device.
 */
#include "kova/voice/device_capture_port.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "kova/voice/frame_ring.h"
#include "kova/voice/linear_resampler.h"

namespace kova::voice {

using media::DeviceFault;

struct DeviceCapturePort::Shared {
  FrameRing ring;
  std::atomic<std::uint64_t> evicted{0};
  std::atomic<bool> failed{false};
};

namespace {

constexpr std::uint32_t kCaptureRate = 16'000;

// The state the device callback owns: conversion, resampling and the
// partly filled frame that carries over between callbacks.
struct CaptureAssembler {
  std::shared_ptr<DeviceCapturePort::Shared> shared;
  std::optional<LinearResampler> resampler;
  std::vector<std::int16_t> scratch;
  std::array<std::int16_t, kFrameSamples> frame{};
  // Samples already in `frame`; below kFrameSamples between calls, as a full frame is pushed and
  // the count set back to 0.
  std::size_t fill = 0;
  std::size_t channels = 1;

  void take_mono(std::span<const std::int16_t> mono) {
    std::span<const std::int16_t> use = mono;
    if (resampler) {
      scratch.clear();
      resampler->resample(mono, scratch);
      use = scratch;
    }
    for (const std::int16_t s : use) {
      frame[fill++] = s;
      if (fill == kFrameSamples) {
        // A true answer from push is counted as one evicted frame. Relaxed order is enough for a
        // counter that guards no other data.
        if (shared->ring.push(frame)) shared->evicted.fetch_add(1, std::memory_order_relaxed);
        fill = 0;
      }
    }
  }

  template <class Sample>
  void take(std::span<const Sample> interleaved) {
    std::array<std::int16_t, kFrameSamples> mono{};
    // Working in pieces of kFrameSamples sample groups keeps `count` within `mono` and gives the
    // resampler no more input than `scratch` was reserved for.
    const std::size_t chunk = kFrameSamples * channels;
    for (std::size_t at = 0; at < interleaved.size(); at += chunk) {
      const auto part = interleaved.subspan(at, std::min(chunk, interleaved.size() - at));
      std::size_t count = 0;
      for (std::size_t f = 0; f < part.size(); f += channels) {
        // A last group cut short is averaged over the samples it has: five samples in stereo make
        // groups of 2, 2 and 1.
        const std::size_t present = std::min(channels, part.size() - f);
        float sum = 0;
        for (std::size_t c = 0; c < present; ++c) {
          if constexpr (std::is_same_v<Sample, std::int16_t>) {
            // Scales by 1/32768. A stereo pair of 16384 and 0 sums to 0.5, averages to 0.25 and is
            // stored as 8192.
            sum += static_cast<float>(part[f + c]) * 0.000030517578F;
          } else {
            sum += part[f + c];
          }
        }
        mono[count++] = float_to_sample(sum / static_cast<float>(present));
      }
      take_mono(std::span<const std::int16_t>(mono.data(), count));
    }
  }
};

}  // namespace

std::int16_t float_to_sample(float value) noexcept {
  // NaN must become 0 first, because clamp would let it through to lround. The scale of 32767 maps
  // -1 to -32767 and 1 to 32767, so -32768 does not occur.
  const float clamped = std::clamp(std::isnan(value) ? 0.0F : value, -1.0F, 1.0F);
  return static_cast<std::int16_t>(std::lround(clamped * 32767.0F));
}

DeviceCapturePort::DeviceCapturePort(os::audio::AudioBackend& backend, MonotonicClock clock)
    : backend_(backend), clock_(std::move(clock)) {}

DeviceCapturePort::~DeviceCapturePort() {
  // Closes the stream ahead of the other members, whatever order they are declared in.
  stream_.reset();
}

std::uint64_t DeviceCapturePort::evicted_frames() const noexcept {
  return shared_ ? shared_->evicted.load(std::memory_order_relaxed) : evicted_when_stopped_;
}

std::expected<std::uint64_t, DeviceFault> DeviceCapturePort::start_device(
    const media::DeviceStart& start) {
  if (stream_) return std::unexpected(DeviceFault::Busy);
  if (start.sample_rate != kCaptureRate || start.channels != 1) {
    return std::unexpected(DeviceFault::Unsupported);
  }
  // Only the default input is served; a request that names a device is refused.
  if (start.device) return std::unexpected(DeviceFault::Unavailable);
  const auto config = backend_.default_input();
  if (!config) {
    return std::unexpected(config.error() == os::audio::AudioError::Unavailable
                               ? DeviceFault::Unavailable
                               : DeviceFault::Io);
  }
  evicted_when_stopped_ = 0;
  // Everything is built in locals and moved into the port once the stream is open, so a failed
  // start leaves no half-started session.
  auto shared = std::make_shared<Shared>();
  auto assembler = std::make_shared<CaptureAssembler>();
  assembler->shared = shared;
  // A channel count of 0 would keep the loops in take from advancing.
  assembler->channels = std::max<std::size_t>(1, config->channels);
  if (config->sample_rate != kCaptureRate) {
    auto resampler = LinearResampler::try_new(config->sample_rate, kCaptureRate);
    if (!resampler) return std::unexpected(DeviceFault::Unsupported);
    assembler->resampler = std::move(*resampler);
    assembler->scratch.reserve(assembler->resampler->output_bound(kFrameSamples));
  }
  if (config->format == os::audio::SampleFormat::Other) {
    return std::unexpected(DeviceFault::Unsupported);
  }
  os::audio::InputCallbacks callbacks{
      .s16 = [assembler](std::span<const std::int16_t> s) { assembler->take(s); },
      .f32 = [assembler](std::span<const float> s) { assembler->take(s); },
      .error = [shared] { shared->failed.store(true, std::memory_order_seq_cst); }};
  auto stream = backend_.open_input(*config, std::move(callbacks));
  // The format was checked above: whatever the device layer refuses now is
  // its own failure to build or start the stream.
  if (!stream) return std::unexpected(DeviceFault::Io);
  stream_ = std::move(*stream);
  shared_ = std::move(shared);
  session_ = next_session_;
  // The number stays at its maximum instead of wrapping round to sessions already used.
  if (next_session_ != std::numeric_limits<std::uint64_t>::max()) ++next_session_;
  // The silence limit thus runs from the start even if no frame ever comes.
  last_frame_at_ = started_at_ = clock_();
  return session_;
}

std::expected<void, DeviceFault> DeviceCapturePort::stop_device(std::uint64_t session) {
  if (!stream_ || session != session_) return std::unexpected(DeviceFault::Session);
  stream_.reset();
  stopped_session_ = session;
  // Must come before shared_ is released, where the live count is kept; evicted_frames answers
  // with this copy afterwards.
  evicted_when_stopped_ = shared_->evicted.load(std::memory_order_relaxed);
  shared_.reset();
  last_frame_at_.reset();
  started_at_.reset();
  return {};
}

std::expected<std::optional<media::AudioFrame>, DeviceFault> DeviceCapturePort::read_frame(
    std::uint64_t session, std::size_t max_samples) {
  // The session just stopped finds its device gone; a handle never started,
  // or one from before the last start, is another session's.
  if (!stream_ && stopped_session_ && session == *stopped_session_) {
    return std::unexpected(DeviceFault::Gone);
  }
  if (!stream_ || session != session_ || !shared_) return std::unexpected(DeviceFault::Session);
  // A reported device failure takes precedence over frames still waiting in the ring.
  if (shared_->failed.load(std::memory_order_acquire)) return std::unexpected(DeviceFault::Gone);
  // A limit that no frame could meet is refused before anything is taken:
  // the waiting frames stay for the next read.
  if (max_samples < kFrameSamples || max_samples > media::MAX_FRAME_SAMPLES) {
    return std::unexpected(DeviceFault::Unsupported);
  }
  const auto now = clock_();
  if (auto taken = shared_->ring.take()) {
    last_frame_at_ = now;
    // Numbered when read, so evicted frames leave no gap, and a new start does not set the number
    // back.
    if (frame_sequence_ != std::numeric_limits<std::uint64_t>::max()) ++frame_sequence_;
    std::uint64_t at_ms = 0;
    if (started_at_ && now >= *started_at_) {
      // Measures from the start to this read, so frames that waited in the ring together get
      // nearly equal times. A clock behind the start gives 0.
      at_ms = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(now - *started_at_).count());
    }
    return media::AudioFrame{
        .samples = std::vector<std::int16_t>(taken->samples.begin(), taken->samples.end()),
        .sequence = frame_sequence_,
        .captured_at_ms = at_ms,
        .sample_rate = kCaptureRate,
        .channels = 1};
  }
  // With the last frame at 10.0 s, a read at 12.9 s finds nothing yet and one at 13.0 s reports
  // the device gone. The stream stays open then, so stop_device is needed before another start.
  if (!last_frame_at_ || now < *last_frame_at_ || now - *last_frame_at_ < std::chrono::seconds(3)) {
    return std::optional<media::AudioFrame>{};
  }
  return std::unexpected(DeviceFault::Gone);
}

}  // namespace kova::voice
