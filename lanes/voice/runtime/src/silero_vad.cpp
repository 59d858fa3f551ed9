/*
 * Turns a stream of 16-bit audio blocks into speech events by running each block through a
 * sherpa-onnx Silero detector and a small state machine. The detector gives a yes or no per block;
 * observe() combines that with the phase, the trailing countdown and the running sample count to
 * pick an event. Other code reaches the object through port(), a pointer paired with a static
 * table of callbacks. The phase, countdown and count carry over between calls, so blocks must
 * arrive in stream order, with reset() between unrelated streams.
 */
#include "kova/voice/silero_vad.h"

#include <sys/stat.h>

namespace kova::voice {
namespace {

// Counted in samples: at the detector's 16000 Hz this is 20 seconds. With 512-sample blocks the
// 625th counted block reaches it exactly and is the one cut.
constexpr std::uint64_t kSpeechLimit = 320'000;

media::near_end::SpeechEvent media_event(VadEvent event) {
  using media::near_end::SpeechEvent;
  switch (event) {
    case VadEvent::Started:
      return SpeechEvent::Began;
    case VadEvent::Paused:
      return SpeechEvent::Ending;
    case VadEvent::Resumed:
      return SpeechEvent::Resumed;
    case VadEvent::Ended:
      return SpeechEvent::Ended;
    case VadEvent::Cut:
      return SpeechEvent::Cut;
    case VadEvent::NoChange:
      break;
  }
  return SpeechEvent::None;
}

// The captureless lambdas convert to plain function pointers, so self must point to a live
// SileroVad. The phase crosses by numeric value, which makes the enumerator order of VadPhase part
// of the contract with media::near_end::SpeechState.
const media::near_end::VadOps kSileroOps{
    .observe =
        [](void* self, std::span<const std::int16_t> samples) {
          const VadObservation seen = static_cast<SileroVad*>(self)->observe(samples);
          return media::near_end::SpeechDecision{.active = seen.active,
                                                 .state = static_cast<std::uint8_t>(seen.phase),
                                                 .event = media_event(seen.event)};
        },
    .speech_state =
        [](const void* self) {
          return static_cast<media::near_end::SpeechState>(
              static_cast<const SileroVad*>(self)->phase());
        },
    .reset = [](void* self) { static_cast<SileroVad*>(self)->reset(); }};

}  // namespace

bool model_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::expected<std::unique_ptr<SileroVad>, RecognitionError> SileroVad::create(
    const SileroVadConfig& config) {
  const auto model = config.model_dir / "silero_vad.onnx";
  if (!model_file(model)) return std::unexpected(RecognitionError::Model);
  auto engine = SpeechEngine::load(config.engine);
  if (!engine) return std::unexpected(RecognitionError::Model);
  // settings keeps a raw pointer into this string, so it has to stay alive until the detector has
  // been created.
  const std::string model_text = model.string();
  SherpaOnnxVadModelConfig settings{};
  settings.silero_vad = {.model = model_text.c_str(),
                         .threshold = 0.5F,
                         .min_silence_duration = 0.3F,
                         .min_speech_duration = 0.1F,
                         .window_size = 512,
                         .max_speech_duration = 20.0F};
  settings.sample_rate = 16000;
  settings.num_threads = static_cast<std::int32_t>(config.num_threads);
  settings.provider = "cpu";
  settings.debug = 0;
  settings.ten_vad = {};  // no TEN model
  const SherpaOnnxVoiceActivityDetector* detector = create_or_null(
      [&] { return engine->api().SherpaOnnxCreateVoiceActivityDetector(&settings, 30.0F); });
  if (detector == nullptr) return std::unexpected(RecognitionError::Model);
  std::unique_ptr<SileroVad> vad(new SileroVad());
  vad->engine_ = std::move(engine);
  vad->detector_ = detector;
  return vad;
}

SileroVad::~SileroVad() {
  if (detector_ != nullptr) engine_->api().SherpaOnnxDestroyVoiceActivityDetector(detector_);
}

// Counts the block before deciding, so the block that reaches the limit has its own event replaced
// by Cut. That row still says active although the phase is already Silence; if speech goes on, the
// next detected block reports Started with a fresh count.
VadObservation SileroVad::add_spoken(std::size_t n, VadObservation row) {
  spoken_ += n;
  if (spoken_ >= kSpeechLimit) {
    spoken_ = 0;
    phase_ = VadPhase::Silence;
    trailing_left_ = 0;
    return {true, VadPhase::Silence, VadEvent::Cut};
  }
  return row;
}

VadObservation SileroVad::observe(std::span<const std::int16_t> samples) {
  const auto& api = engine_->api();
  samples_to_float(samples, scratch_);
  api.SherpaOnnxVoiceActivityDetectorAcceptWaveform(detector_, scratch_.data(),
                                                    static_cast<std::int32_t>(scratch_.size()));
  // Finished segments queue up inside the detector. They are discarded here, since the detected
  // flag alone drives the phases, and would pile up otherwise.
  while (api.SherpaOnnxVoiceActivityDetectorEmpty(detector_) == 0)
    api.SherpaOnnxVoiceActivityDetectorPop(detector_);
  const bool detected = api.SherpaOnnxVoiceActivityDetectorDetected(detector_) != 0;
  const std::size_t n = samples.size();
  switch (phase_) {
    case VadPhase::Silence:
      if (!detected) {
        spoken_ = 0;
        return {false, VadPhase::Silence, VadEvent::NoChange};
      }
      phase_ = VadPhase::Speech;
      return add_spoken(n, {true, VadPhase::Speech, VadEvent::Started});
    case VadPhase::Speech:
      if (detected) return add_spoken(n, {true, VadPhase::Speech, VadEvent::NoChange});
      phase_ = VadPhase::Trailing;
      trailing_left_ = trailing_setting_;
      return add_spoken(n, {true, VadPhase::Trailing, VadEvent::Paused});
    case VadPhase::Trailing: {
      if (detected) {
        phase_ = VadPhase::Speech;
        trailing_left_ = 0;
        return add_spoken(n, {true, VadPhase::Speech, VadEvent::Resumed});
      }
      // Works on the value before the decrement. With a setting of 3, the pausing block stores 3,
      // the next two quiet blocks leave 2 and 1, and the third ends the speech; settings of 0 and
      // 1 both end it on the first quiet block after the pause.
      const std::uint16_t h = trailing_left_;
      trailing_left_ = h > 0 ? static_cast<std::uint16_t>(h - 1) : 0;
      if (h < 2) {
        phase_ = VadPhase::Silence;
        spoken_ = 0;
        return {false, VadPhase::Silence, VadEvent::Ended};
      }
      return add_spoken(n, {true, VadPhase::Trailing, VadEvent::NoChange});
    }
  }
  return {};
}

void SileroVad::reset() {
  engine_->api().SherpaOnnxVoiceActivityDetectorReset(detector_);
  engine_->api().SherpaOnnxVoiceActivityDetectorClear(detector_);
  phase_ = VadPhase::Silence;
  trailing_left_ = 0;
  spoken_ = 0;
}

// The port borrows this object, which must therefore outlive it.
media::near_end::VadPort SileroVad::port() {
  return {this, &kSileroOps};
}

}  // namespace kova::voice
