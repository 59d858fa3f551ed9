/*
 * Plays 24 kHz mono speech through the default output device. write_playback converts each block
 * to the device rate and appends it to a ring, which the render callback drains, copying every
 * sample to all channels and passing it on to the echo reference and the lip-sync analysis when
 * they are present. Both sides share PlaybackState under its mutex, but the callback only tries
 * the lock and plays silence if it is taken. The cutoff and the observers must be set before
 * start_playback, whose session number the later calls need.
 */
#include "kova/voice/device_playback_port.h"

#include <limits>
#include <mutex>
#include <vector>

#include "kova/voice/internal/saturating.h"
#include "kova/voice/speech_synthesis.h"

namespace kova::voice {

using media::DeviceFault;

// The queue at the device rate, a ring whose storage is reserved at start.
struct DevicePlaybackPort::PlaybackState {
  std::mutex mutex;
  std::vector<std::int16_t> ring;
  // Queued samples run from `first` and wrap round: in a ring of 5 with first 3 and size 3 they
  // fill slots 3, 4 and 0, and the next goes to slot 1.
  std::size_t first = 0;
  std::size_t size = 0;
  std::uint64_t underruns = 0;
  std::uint64_t rendered_frames = 0;
  std::optional<PlaybackMonitor> monitor;
  std::shared_ptr<std::atomic<bool>> cutoff;

  bool pop(std::int16_t& out) {
    if (size == 0) return false;
    out = ring[first];
    first = (first + 1) % ring.size();
    --size;
    return true;
  }
  void append(std::span<const std::int16_t> samples) {
    // Does not check for room; write_playback has to do so first, or unplayed samples would be
    // overwritten.
    for (const std::int16_t s : samples) {
      ring[(first + size) % ring.size()] = s;
      ++size;
    }
  }
};

namespace {

using internal::add_saturating;

// The render callback's own state besides the shared queue.
struct Renderer {
  std::shared_ptr<DevicePlaybackPort::PlaybackState> state;
  std::optional<ReferenceTap> tap;
  std::size_t channels = 1;

  template <class Sample>
  void render(std::span<Sample> buffer) {
    const std::size_t frames = buffer.size() / channels;
    std::unique_lock lock(state->mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
      // The queue keeps its samples for the next callback. The tap still gets a zero per frame, so
      // the reference stays as long as the audio played; neither counter moves.
      std::fill(buffer.begin(), buffer.end(), Sample{});
      if (tap) {
        for (std::size_t f = 0; f < frames; ++f) tap->push(0);
      }
      return;
    }
    add_saturating(state->rendered_frames, frames);
    PlaybackMonitor::Access monitor;
    PcmLipSync* analysis = nullptr;
    if (state->monitor) {
      monitor = state->monitor->try_analysis();
      analysis = monitor.analysis();
      // Set to the running total, not added to, so buffers rendered while the analysis was out of
      // reach are still counted.
      if (analysis != nullptr) analysis->rendered_samples = state->rendered_frames;
    }
    // A raised cutoff empties the queue before anything is taken, so this very buffer is silent.
    // The flag is not lowered here: while it is up, each buffer rendered under the lock discards
    // what was written since.
    if (state->cutoff && state->cutoff->load(std::memory_order_acquire)) {
      state->first = 0;
      state->size = 0;
    }
    bool ran_dry = false;
    for (std::size_t f = 0; f < frames; ++f) {
      std::int16_t sample = 0;
      // Missing samples play as 0, and a buffer counts as one underrun however many it lacks: 480
      // frames with 400 queued give 80 zeros, one underrun and 480 rendered frames.
      if (!state->pop(sample)) ran_dry = true;
      if (analysis != nullptr) analysis->push(lip_sync_sample(sample));
      if (tap) tap->push(sample);
      for (std::size_t c = 0; c < channels; ++c) {
        if constexpr (std::is_same_v<Sample, float>) {
          buffer[f * channels + c] = lip_sync_sample(sample);
        } else {
          buffer[f * channels + c] = sample;
        }
      }
    }
    // Silences a tail too short for a whole frame: 7 samples in stereo make 3 frames and one
    // zeroed sample.
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(frames * channels), buffer.end(),
              Sample{});
    if (ran_dry) add_saturating(state->underruns, 1);
  }
};

}  // namespace

DevicePlaybackPort::DevicePlaybackPort(os::audio::AudioBackend& backend) : backend_(backend) {}

DevicePlaybackPort::~DevicePlaybackPort() {
  release();
}

// The stream is closed before the state it plays from is let go. The cutoff, lip-sync observer and
// reference are kept and serve the next start too.
void DevicePlaybackPort::release() {
  stream_.reset();
  if (state_ && state_->monitor) state_->monitor->clear();
  state_.reset();
  failed_.reset();
  resampler_.reset();
}

void DevicePlaybackPort::attach_cutoff(std::shared_ptr<std::atomic<bool>> cutoff) {
  // Ignored during playback, because the running state took its copy at the start.
  if (!stream_) cutoff_ = std::move(cutoff);
}

void DevicePlaybackPort::observe_lip_sync(PlaybackMonitor monitor, std::string playback_id) {
  if (!stream_) lip_sync_.emplace(std::move(monitor), std::move(playback_id));
}

void DevicePlaybackPort::observe_reference(PlaybackReference reference) {
  if (!stream_) reference_ = reference.sender();
}

std::uint64_t DevicePlaybackPort::underruns() const {
  if (!state_) return 0;
  const std::lock_guard lock(state_->mutex);
  return state_->underruns;
}

std::expected<std::uint64_t, DeviceFault> DevicePlaybackPort::start_playback(
    const media::DeviceStart& start) {
  if (stream_) return std::unexpected(DeviceFault::Busy);
  if (start.sample_rate != kSpeechSampleRate || start.channels != 1) {
    return std::unexpected(DeviceFault::Unsupported);
  }
  if (start.device) return std::unexpected(DeviceFault::Unavailable);
  const auto config = backend_.default_output();
  if (!config) {
    return std::unexpected(config.error() == os::audio::AudioError::Unavailable
                               ? DeviceFault::Unavailable
                               : DeviceFault::Io);
  }
  const std::uint32_t rate = config->sample_rate;
  // The monitor is begun before the stream opens, as callbacks may come from then on. Failures
  // after this point therefore go through give_up, which clears it again.
  if (lip_sync_) lip_sync_->first.begin(rate, lip_sync_->second);
  auto state = std::make_shared<PlaybackState>();
  // Room for 30 seconds, 1,440,000 samples at 48,000 Hz. At least one slot is kept so that the
  // index arithmetic does not divide by zero.
  state->ring.resize(std::max<std::size_t>(1, std::size_t{30} * rate));
  if (lip_sync_) state->monitor = lip_sync_->first;
  state->cutoff = cutoff_;
  auto renderer = std::make_shared<Renderer>();
  renderer->state = state;
  renderer->channels = std::max<std::size_t>(1, config->channels);
  if (reference_) renderer->tap = ReferenceTap::try_new(reference_->reference(), rate);
  auto failed = std::make_shared<std::atomic<bool>>(false);
  const auto give_up = [&](DeviceFault fault) {
    if (lip_sync_) lip_sync_->first.clear();
    return std::unexpected(fault);
  };
  if (config->format == os::audio::SampleFormat::Other) return give_up(DeviceFault::Unsupported);
  auto stream = backend_.open_output(
      *config, {.s16 = [renderer](std::span<std::int16_t> b) { renderer->render(b); },
                .f32 = [renderer](std::span<float> b) { renderer->render(b); },
                .error = [failed] { failed->store(true, std::memory_order_seq_cst); }});
  if (!stream) return give_up(DeviceFault::Io);
  std::optional<LinearResampler> resampler;
  if (rate != kSpeechSampleRate) {
    auto made = LinearResampler::try_new(kSpeechSampleRate, rate);
    if (!made) {
      // The stream is already open here and must be closed before the start is given up.
      stream->reset();
      return give_up(DeviceFault::Unsupported);
    }
    resampler = std::move(*made);
  }
  stream_ = std::move(*stream);
  resampler_ = std::move(resampler);
  failed_ = std::move(failed);
  state_ = std::move(state);
  // Equal to the ring's size for any rate above 0; the room check in write_playback relies on
  // that.
  max_depth_ = std::size_t{30} * rate;
  device_rate_ = rate;
  session_ = next_session_;
  if (next_session_ != std::numeric_limits<std::uint64_t>::max()) ++next_session_;
  return session_;
}

media::WriteOutcome DevicePlaybackPort::write_playback(std::uint64_t session,
                                                       std::span<const std::int16_t> block) {
  using media::PlaybackRefusal;
  if (!stream_) return PlaybackRefusal::NotStarted;
  if (session != session_) return PlaybackRefusal::OtherSession;
  if (failed_->load(std::memory_order_acquire)) return PlaybackRefusal::Stopped;
  if (auto refusal = media::playback_block_refusal(block.size())) return *refusal;
  // The largest size the block can have after conversion. It is checked before resampling, so a
  // block refused as full has not touched the resampler and can be offered again.
  const std::size_t bound = resampler_ ? resampler_->output_bound(block.size()) : block.size();
  {
    const std::lock_guard lock(state_->mutex);
    // At 24,000 Hz the limit is 720,000: with 719,520 queued a block of 480 just fits, with
    // 719,800 it is refused.
    if (max_depth_ < state_->size + bound) return media::PlaybackFull{state_->size};
  }
  std::vector<std::int16_t> converted;
  std::span<const std::int16_t> use = block;
  if (resampler_) {
    converted.reserve(bound);
    // Converts without the lock, since the callback would play silence while it is held. The room
    // found above can only grow meanwhile, provided that no second thread writes.
    resampler_->resample(block, converted);
    use = converted;
  }
  const std::lock_guard lock(state_->mutex);
  state_->append(use);
  return media::PlaybackAccepted{state_->size};
}

media::StopOutcome DevicePlaybackPort::stop_playback(std::uint64_t session) {
  if (!stream_) return media::StopOutcome::NotStarted;
  if (session != session_) return media::StopOutcome::OtherSession;
  // Samples still queued are dropped, not played out.
  release();
  return media::StopOutcome::Stopped;
}

// Counted in samples at the device rate, not at the 24 kHz of the written blocks.
std::size_t DevicePlaybackPort::playback_depth(std::uint64_t session) {
  if (!stream_ || session != session_) return 0;
  const std::lock_guard lock(state_->mutex);
  return state_->size;
}

}  // namespace kova::voice
