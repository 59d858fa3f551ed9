// FakeAudioBackend: an AudioBackend for tests. The test plays the audio
// thread: feed() hands samples to the open input stream, render() asks the
// open output stream for a buffer and records it.
//
//   FakeAudioBackend fake({.sample_rate = 48000, .channels = 2, .format = SampleFormat::F32}, {});
//   auto port = DeviceCapturePort(fake);   // opens the input
//   fake.feed(std::vector<float>(960, 0.5F));
//   auto played = fake.render(480);        // the output's samples, as floats
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "kova/os/audio/audio_backend.h"

namespace kova::os::audio {

class FakeAudioBackend final : public AudioBackend {
 public:
  // A device without a config is absent (Unavailable).
  FakeAudioBackend(std::optional<StreamConfig> input, std::optional<StreamConfig> output);

  std::expected<StreamConfig, AudioError> default_input() override;
  std::expected<StreamConfig, AudioError> default_output() override;
  std::expected<std::unique_ptr<AudioStream>, AudioError> open_input(
      const StreamConfig& config, InputCallbacks callbacks) override;
  std::expected<std::unique_ptr<AudioStream>, AudioError> open_output(
      const StreamConfig& config, OutputCallbacks callbacks) override;

  // What the next open or default query answers instead of success.
  void fail_opens(std::optional<AudioError> error);
  void fail_config(std::optional<AudioError> error);

  // Hands interleaved samples to the input stream; false when none is open.
  bool feed(std::span<const std::int16_t> samples);
  bool feed(std::span<const float> samples);
  // Feeds the samples of a 16-bit PCM WAVE file in blocks of `frames`.
  bool feed_wav(const std::filesystem::path& path, std::size_t frames);
  // Renders `frames` frames of the output stream and records them; the
  // samples as floats (16-bit samples x 1/32768). Empty when none is open.
  std::vector<float> render(std::size_t frames);
  // Reports a stream error on the open stream.
  void raise_input_error();
  void raise_output_error();

  [[nodiscard]] bool input_open() const;
  [[nodiscard]] bool output_open() const;
  [[nodiscard]] std::vector<float> recorded() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kova::os::audio
