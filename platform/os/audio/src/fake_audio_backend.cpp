/*
 * Simulates audio devices in memory, with the caller's thread standing in for the audio thread.
 * Opening a stream stores its callbacks and config in a state block shared by the backend and the
 * streams it returns; feeding or rendering then calls those callbacks synchronously, converting
 * samples when the stream's format differs from the caller's. Destroying a stream clears its slot,
 * after which feeding answers false and rendering gives nothing. One mutex guards the whole state
 * and stays held while callbacks run.
 */
#include "kova/os/audio/fake_audio_backend.h"

#include <fstream>
#include <iterator>
#include <string>

namespace kova::os::audio {

struct FakeAudioBackend::State {
  // Recursive because callbacks run with it held: one that calls back into the backend on the same
  // thread, say to ask input_open(), would otherwise deadlock.
  mutable std::recursive_mutex mutex;
  std::optional<StreamConfig> input;
  std::optional<StreamConfig> output;
  std::optional<AudioError> open_error;
  std::optional<AudioError> config_error;
  // The callbacks and the stream config of a direction are set and cleared together under the
  // mutex, so checking the callbacks is enough before dereferencing the config.
  std::optional<InputCallbacks> input_callbacks;
  std::optional<StreamConfig> input_stream;
  std::optional<OutputCallbacks> output_callbacks;
  std::optional<StreamConfig> output_stream;
  std::vector<float> recorded;
};

namespace {

// Handle whose lifetime is the open stream. It shares ownership of the state, so it may outlive
// the backend that made it.
class FakeStream final : public AudioStream {
 public:
  FakeStream(std::shared_ptr<FakeAudioBackend::State> state, bool input)
      : state_(std::move(state)), input_(input) {}
  ~FakeStream() override {
    // Waits for a callback in progress on another thread, so none is still running there once the
    // destructor returns.
    const std::lock_guard lock(state_->mutex);
    if (input_) {
      state_->input_callbacks.reset();
      state_->input_stream.reset();
    } else {
      state_->output_callbacks.reset();
      state_->output_stream.reset();
    }
  }

 private:
  std::shared_ptr<FakeAudioBackend::State> state_;
  bool input_;
};

}  // namespace

FakeAudioBackend::FakeAudioBackend(std::optional<StreamConfig> input,
                                   std::optional<StreamConfig> output)
    : state_(std::make_shared<State>()) {
  state_->input = input;
  state_->output = output;
}

std::expected<StreamConfig, AudioError> FakeAudioBackend::default_input() {
  const std::lock_guard lock(state_->mutex);
  // Absence is checked first: a device without a config stays Unavailable even when fail_config()
  // set another error.
  if (!state_->input) return std::unexpected(AudioError::Unavailable);
  if (state_->config_error) return std::unexpected(*state_->config_error);
  return *state_->input;
}

std::expected<StreamConfig, AudioError> FakeAudioBackend::default_output() {
  const std::lock_guard lock(state_->mutex);
  if (!state_->output) return std::unexpected(AudioError::Unavailable);
  if (state_->config_error) return std::unexpected(*state_->config_error);
  return *state_->output;
}

std::expected<std::unique_ptr<AudioStream>, AudioError> FakeAudioBackend::open_input(
    const StreamConfig& config, InputCallbacks callbacks) {
  const std::lock_guard lock(state_->mutex);
  // Opening looks only at the injected error and the requested format; it does not compare the
  // config with the default device.
  if (state_->open_error) return std::unexpected(*state_->open_error);
  if (config.format == SampleFormat::Other) return std::unexpected(AudioError::Unsupported);
  state_->input_callbacks = std::move(callbacks);
  state_->input_stream = config;
  return std::make_unique<FakeStream>(state_, true);
}

std::expected<std::unique_ptr<AudioStream>, AudioError> FakeAudioBackend::open_output(
    const StreamConfig& config, OutputCallbacks callbacks) {
  const std::lock_guard lock(state_->mutex);
  if (state_->open_error) return std::unexpected(*state_->open_error);
  if (config.format == SampleFormat::Other) return std::unexpected(AudioError::Unsupported);
  state_->output_callbacks = std::move(callbacks);
  state_->output_stream = config;
  return std::make_unique<FakeStream>(state_, false);
}

void FakeAudioBackend::fail_opens(std::optional<AudioError> error) {
  const std::lock_guard lock(state_->mutex);
  // The error stays in force for every later open, in both directions, until it is replaced or
  // cleared with nullopt.
  state_->open_error = error;
}

void FakeAudioBackend::fail_config(std::optional<AudioError> error) {
  const std::lock_guard lock(state_->mutex);
  state_->config_error = error;
}

bool FakeAudioBackend::feed(std::span<const std::int16_t> samples) {
  const std::lock_guard lock(state_->mutex);
  if (!state_->input_callbacks) return false;
  // The callback for the stream's format must be set: calling an empty std::function throws.
  if (state_->input_stream->format == SampleFormat::S16) {
    state_->input_callbacks->s16(samples);
  } else {
    std::vector<float> converted(samples.size());
    // Dividing by 32768 maps -32768 to exactly -1.0 and 16384 to 0.5; the largest sample, 32767,
    // stays just below 1.0.
    for (std::size_t i = 0; i < samples.size(); ++i) converted[i] = samples[i] / 32768.0F;
    state_->input_callbacks->f32(converted);
  }
  return true;
}

bool FakeAudioBackend::feed(std::span<const float> samples) {
  const std::lock_guard lock(state_->mutex);
  if (!state_->input_callbacks) return false;
  if (state_->input_stream->format == SampleFormat::F32) {
    state_->input_callbacks->f32(samples);
  } else {
    std::vector<std::int16_t> converted(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
      // Clamping comes first because a float outside the 16-bit range cannot be converted
      // meaningfully. The cast truncates toward zero, so 0.5 becomes 16383, and -1.0 becomes
      // -32767.
      converted[i] = static_cast<std::int16_t>(std::clamp(samples[i], -1.0F, 1.0F) * 32767.0F);
    }
    state_->input_callbacks->s16(converted);
  }
  return true;
}

bool FakeAudioBackend::feed_wav(const std::filesystem::path& path, std::size_t frames) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened reads as empty and fails here too.
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0) return false;
  const auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    // Builds a little-endian value from its highest byte down: 10 02 00 00 in hex gives 0x210,
    // which is 528.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return v;
  };
  // Chunks begin after the 12-byte RIFF header. Those other than data are skipped unread, so the
  // file's own rate, channel count and sample width are not checked.
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::uint32_t size = u32(at + 4);
    if (bytes.compare(at, 4, "data") == 0) {
      // A data size larger than the file is cut to the bytes present, and an odd last byte is
      // dropped.
      const std::size_t count = std::min<std::size_t>(size, bytes.size() - at - 8) / 2;
      std::vector<std::int16_t> samples(count);
      for (std::size_t i = 0; i < count; ++i) {
        samples[i] =
            static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[at + 8 + 2 * i]) |
                                      static_cast<std::uint8_t>(bytes[at + 9 + 2 * i]) << 8);
      }
      std::size_t channels = 1;
      {
        // The lock covers only this look at the channel count. feed() takes it again for each
        // block, so a stream closed in between ends the playback with false.
        const std::lock_guard lock(state_->mutex);
        if (!state_->input_stream) return false;
        channels = std::max<std::size_t>(1, state_->input_stream->channels);
      }
      // 480 frames of a stereo stream make blocks of 960 samples. Zero frames count as one, or the
      // loop below would never advance.
      const std::size_t block = std::max<std::size_t>(1, frames) * channels;
      for (std::size_t from = 0; from < samples.size(); from += block) {
        const std::size_t n = std::min(block, samples.size() - from);
        if (!feed(std::span<const std::int16_t>(samples).subspan(from, n))) return false;
      }
      return true;
    }
    // RIFF pads odd-sized chunks to an even length: a chunk of 5 bytes advances 8 + 5 + 1 = 14.
    at += 8 + size + (size % 2);
  }
  return false;
}

std::vector<float> FakeAudioBackend::render(std::size_t frames) {
  const std::lock_guard lock(state_->mutex);
  if (!state_->output_callbacks) return {};
  const std::size_t n = frames * std::max<std::size_t>(1, state_->output_stream->channels);
  // Starts as zeros, so samples the callback leaves untouched are silence.
  std::vector<float> out(n);
  if (state_->output_stream->format == SampleFormat::S16) {
    std::vector<std::int16_t> buffer(n);
    state_->output_callbacks->s16(buffer);
    for (std::size_t i = 0; i < n; ++i) out[i] = buffer[i] / 32768.0F;
  } else {
    state_->output_callbacks->f32(out);
  }
  // Recording accumulates across calls and streams; closing a stream does not clear it.
  state_->recorded.insert(state_->recorded.end(), out.begin(), out.end());
  return out;
}

void FakeAudioBackend::raise_input_error() {
  const std::lock_guard lock(state_->mutex);
  // Unlike the sample callbacks, the error callback may be left empty, and the report is then
  // dropped.
  if (state_->input_callbacks && state_->input_callbacks->error) state_->input_callbacks->error();
}

void FakeAudioBackend::raise_output_error() {
  const std::lock_guard lock(state_->mutex);
  if (state_->output_callbacks && state_->output_callbacks->error) {
    state_->output_callbacks->error();
  }
}

bool FakeAudioBackend::input_open() const {
  const std::lock_guard lock(state_->mutex);
  return state_->input_callbacks.has_value();
}

bool FakeAudioBackend::output_open() const {
  const std::lock_guard lock(state_->mutex);
  return state_->output_callbacks.has_value();
}

std::vector<float> FakeAudioBackend::recorded() const {
  const std::lock_guard lock(state_->mutex);
  return state_->recorded;
}

}  // namespace kova::os::audio
