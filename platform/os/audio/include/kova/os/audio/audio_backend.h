// AudioBackend: the system's default audio input and output as streams of
// interleaved samples handed to real-time callbacks.
//
//   auto backend = kova::os::audio::pulse_backend("kova");
//   auto config = backend->default_input();          // rate, channels, format
//   auto stream = backend->open_input(*config, {.s16 = on_samples, .error = on_error});
//   stream->reset();                                 // releasing a stream stops it
//
// Callbacks run on the backend's audio thread: they must not wait. The one
// matching the stream's format is called (s16 or f32); `error` reports a
// stream that failed. Without a sound server every call answers Unavailable.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace kova::os::audio {

enum class SampleFormat : std::uint8_t { S16, F32, Other };

struct StreamConfig {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  SampleFormat format = SampleFormat::S16;
  friend bool operator==(const StreamConfig&, const StreamConfig&) = default;
};

enum class AudioError : std::uint8_t {
  Unavailable,  // no sound server or no default device
  DeviceLayer,  // the server failed to describe, build or start a stream
  Unsupported,  // a format the backend cannot open
};

struct InputCallbacks {
  std::function<void(std::span<const std::int16_t>)> s16;
  std::function<void(std::span<const float>)> f32;
  std::function<void()> error;
};

struct OutputCallbacks {
  std::function<void(std::span<std::int16_t>)> s16;  // fill every sample
  std::function<void(std::span<float>)> f32;
  std::function<void()> error;
};

// A running stream; destroying it stops the callbacks before it returns.
class AudioStream {
 public:
  virtual ~AudioStream() = default;
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  [[nodiscard]] virtual std::expected<StreamConfig, AudioError> default_input() = 0;
  [[nodiscard]] virtual std::expected<StreamConfig, AudioError> default_output() = 0;
  [[nodiscard]] virtual std::expected<std::unique_ptr<AudioStream>, AudioError> open_input(
      const StreamConfig& config, InputCallbacks callbacks) = 0;
  [[nodiscard]] virtual std::expected<std::unique_ptr<AudioStream>, AudioError> open_output(
      const StreamConfig& config, OutputCallbacks callbacks) = 0;
  // Whether there is a default input that records sound from outside: a
  // server's monitor of its own output is none. False without a server or
  // a default input; the error when the server could not be asked.
  [[nodiscard]] virtual std::expected<bool, AudioError> has_microphone() {
    const auto input = default_input();
    if (input) return true;
    if (input.error() == AudioError::Unavailable) return false;
    return std::unexpected(input.error());
  }
};

// The PulseAudio client (PipeWire desktops serve it too), connected to the
// server the environment names; a backend that answers Unavailable when no
// server can be reached. A connection the server dropped (it stopped or was
// restarted), or one that could not be made before, is made again by the
// next call that needs the server.
[[nodiscard]] std::unique_ptr<AudioBackend> pulse_backend(const std::string& application_name);

}  // namespace kova::os::audio
