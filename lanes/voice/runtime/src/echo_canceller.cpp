/*
 * Removes loudspeaker echo from 16 kHz mono microphone frames with WebRTC's audio processing
 * module, whose library is loaded at run time. Each call of process feeds the module the far-end
 * frame first and then the microphone frame, which it cleans in place. What the module has learned
 * carries over between calls, so frames have to arrive in order; cancel throws that away. The free
 * functions at the end build a reference frame from a ring frame and run one pair of plain frames
 * through any canceller port.
 */
#include "kova/voice/echo_canceller.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "kova/base/shared_library.h"

namespace kova::voice {

using media::near_end::AecFault;

namespace {

// The processing module's library, loaded the first time a canceller is
// made rather than at every start. Its one entry is the factory, taken by
// its C++ symbol name (webrtc::AudioProcessing::Create()); the rest are the
// module's virtual functions.
struct Processing {
  webrtc::AudioProcessing* (*create)();
};

// The library the build takes its headers from
// (libwebrtc-audio-processing-dev's).
constexpr const char* kProcessingLibrary = "libwebrtc_audio_processing.so.1";

// The factory; null when the library cannot be loaded, and then every frame
// is refused.
const Processing* processing() {
  // A static local is initialised once, even when several threads arrive together. A failed load
  // is remembered too and not tried again in this process.
  static const std::optional<Processing> loaded = base::load_functions<Processing>(
      kProcessingLibrary, base::SharedLibrary::Binding::Now,
      [](const base::SharedLibrary& library, Processing& functions) {
        return library.take("_ZN6webrtc15AudioProcessing6CreateEv", functions.create);
      });
  return loaded ? &*loaded : nullptr;
}

}  // namespace

// The module together with its two work buffers. Replacing the whole object is how a canceller is
// reset.
struct EchoCanceller::Module {
  std::unique_ptr<webrtc::AudioProcessing> apm;
  webrtc::AudioFrame far;
  webrtc::AudioFrame near;

  Module() {
    for (webrtc::AudioFrame* frame : {&far, &near}) {
      frame->sample_rate_hz_ = 16'000;
      frame->num_channels_ = 1;
      frame->samples_per_channel_ = kFrameSamples;
    }
    // Without the library, or when the factory gives null, apm stays empty and the constructor
    // still succeeds; process then answers Format for each well-formed frame.
    if (const Processing* loaded = processing()) apm.reset(loaded->create());
    if (!apm) return;
    // Only echo cancellation and the high-pass filter change the signal; the module's other stages
    // are switched off.
    apm->echo_cancellation()->Enable(true);
    apm->high_pass_filter()->Enable(true);
    apm->noise_suppression()->Enable(false);
    apm->gain_control()->Enable(false);
    apm->level_estimator()->Enable(false);
    apm->voice_detection()->Enable(false);
  }
};

namespace {

// The copies in process rely on this check: it fixes the sample count at kFrameSamples, which is
// what the buffers are set up for.
bool is_aec_frame(const media::AudioFrame& frame) {
  return frame.sample_rate == 16'000 && frame.channels == 1 &&
         frame.samples.size() == kFrameSamples;
}

}  // namespace

EchoCanceller::EchoCanceller() : module_(std::make_unique<Module>()) {}

EchoCanceller::~EchoCanceller() = default;

// Resets the canceller whatever the session number is. The new module has to adapt to the echo
// from the start.
void EchoCanceller::cancel(std::uint64_t /*session*/) {
  module_ = std::make_unique<Module>();
}

std::expected<media::SessionFrame, AecFault> EchoCanceller::process(
    const media::SessionFrame& near, const media::SessionFrame* reference) {
  // Both frames are checked before either reaches the module, so a refused call leaves its state
  // as it was.
  if (!is_aec_frame(near.frame)) return std::unexpected(AecFault::NearFrame);
  if (reference != nullptr && !is_aec_frame(reference->frame)) {
    return std::unexpected(AecFault::ReferenceFrame);
  }
  Module& m = *module_;
  if (!m.apm) return std::unexpected(AecFault::Format);
  m.far.samples_per_channel_ = kFrameSamples;
  if (reference != nullptr) {
    std::copy(reference->frame.samples.begin(), reference->frame.samples.end(), m.far.data_);
  } else {
    // Without a reference the module hears silence, so the far stream still advances by one frame
    // for each microphone frame and the two stay paired.
    std::fill_n(m.far.data_, kFrameSamples, std::int16_t{0});
  }
  if (m.apm->ProcessReverseStream(&m.far) != webrtc::AudioProcessing::kNoError) {
    return std::unexpected(AecFault::Format);
  }
  m.near.samples_per_channel_ = kFrameSamples;
  // ProcessStream overwrites its buffer, so it works on a copy and the caller's frame stays
  // unchanged.
  std::copy(near.frame.samples.begin(), near.frame.samples.end(), m.near.data_);
  // Frames are paired in order; the canceller's own estimator finds the
  // delay between them.
  m.apm->set_stream_delay_ms(0);
  // With echo cancellation on, WebRTC wants the stream delay set before each such call and returns
  // an error otherwise.
  if (m.apm->ProcessStream(&m.near) != webrtc::AudioProcessing::kNoError) {
    return std::unexpected(AecFault::Format);
  }
  // The cleaned frame keeps the sequence number, capture time and session of the microphone frame.
  auto frame = media::AudioFrame::from_slice(
      near.frame.sequence, near.frame.captured_at_ms, near.frame.sample_rate, near.frame.channels,
      std::span<const std::int16_t>(m.near.data_, kFrameSamples), kFrameSamples);
  if (!frame) return std::unexpected(AecFault::NearFrame);
  return media::SessionFrame{.frame = std::move(*frame), .session = near.session};
}

// A ring frame carries no format or session, so the fixed 16 kHz mono format and the caller's
// session are filled in here.
media::SessionFrame reference_frame(const RingFrame& frame, std::uint64_t session) {
  return media::SessionFrame{
      .frame = media::AudioFrame{.samples = std::vector<std::int16_t>(frame.samples.begin(),
                                                                      frame.samples.end()),
                                 .sequence = frame.sequence,
                                 .captured_at_ms = frame.timestamp_ms,
                                 .sample_rate = 16'000,
                                 .channels = 1},
      .session = session};
}

std::expected<std::vector<std::int16_t>, EchoOnceError> cancel_echo_once(
    media::near_end::AecPort& aec, const media::AudioFrame& near,
    const media::AudioFrame* reference, std::uint64_t session) {
  const auto same_format = [](const media::AudioFrame& a, const media::AudioFrame& b) {
    return a.sample_rate == b.sample_rate && a.channels == b.channels;
  };
  if (reference != nullptr && !same_format(*reference, near)) {
    return std::unexpected(EchoOnceError::Reference);
  }
  // Declared outside the condition because process is handed a pointer to it, and null when there
  // is no reference.
  std::optional<media::SessionFrame> far;
  if (reference != nullptr) far = media::SessionFrame{*reference, session};
  auto processed = aec.process(media::SessionFrame{near, session}, far ? &*far : nullptr);
  if (!processed) return std::unexpected(EchoOnceError::Canceller);
  // The port could be any implementation, so its result has to match the input in rate, channels
  // and length before the bare samples are returned.
  if (!same_format(processed->frame, near) ||
      processed->frame.samples.size() != near.samples.size()) {
    return std::unexpected(EchoOnceError::Format);
  }
  return std::move(processed->frame.samples);
}

}  // namespace kova::voice
