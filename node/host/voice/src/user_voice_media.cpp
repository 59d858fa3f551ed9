#include "kova/node_voice/user_voice_media.h"

#include <utility>
#include <variant>
#include <vector>

#include "kova/media/capture_pipeline.h"
#include "kova/voice/device_capture_port.h"
#include "kova/voice/device_playback_port.h"
#include "kova/voice/echo_canceller.h"
#include "kova/voice/host/telephone_user_voice.h"
#include "kova/voice/playback_reference.h"

namespace kova::node_voice {
namespace {

namespace tel = voice::host::telephone;

// The default devices of one call: the microphone through the capture
// pipeline (16 kHz mono, 10 ms frames, a queue of 8), the speakers at
// 24 kHz feeding the echo reference.
class UserAudio final : public tel::UserVoiceDevices {
 public:
  UserAudio(std::shared_ptr<os::audio::AudioBackend> backend, CallMicrophone microphone,
            std::function<bool()> permitted)
      : backend_(std::move(backend)),
        microphone_(std::move(microphone)),
        permitted_(std::move(permitted)),
        capture_(*microphone_.device, *microphone_.frames,
                 {.device = std::nullopt,
                  .sample_rate = kUserVoiceCaptureRate,
                  .channels = 1,
                  .max_frame = tel::kCaptureFrameSamples,
                  .queue_capacity = kUserVoiceCaptureQueue}),
        speakers_(*backend_) {}
  ~UserAudio() override { stop_devices(); }
  UserAudio(const UserAudio&) = delete;
  UserAudio& operator=(const UserAudio&) = delete;

  // Starts the microphone, then the speakers; false (nothing left running)
  // when either cannot start.
  bool start_devices() {
    if (!capture_.start()) return false;
    speakers_.observe_reference(reference_);
    auto played = speakers_.start_playback(
        {.sample_rate = kUserVoiceSpeakerRate, .channels = 1, .device = std::nullopt});
    if (!played) {
      stop_devices();
      return false;
    }
    playback_session_ = *played;
    return true;
  }

  // The pipeline closes the microphone only while the stream is still its
  // own; after a failure it holds none and refuses the stop.
  void stop_devices() {
    (void)capture_.stop();
    if (playback_session_) (void)speakers_.stop_playback(*std::exchange(playback_session_, {}));
  }

  bool microphone_permitted() override { return !permitted_ || permitted_(); }

  // A refusal (a frame of another format, a device fault, the clock gone
  // back, the stream taken over) ends the capture; a full queue only means
  // the frames were not taken yet.
  tel::CapturedFrame capture() override {
    if (!capture_.read_one()) return tel::CaptureStopped{};
    auto frame = capture_.take();
    if (!frame) return tel::NoFrame{};
    return std::move(frame->frame.samples);
  }

  std::optional<std::vector<std::int16_t>> reference() override {
    auto played = reference_.take();
    if (!played) return std::nullopt;
    return std::vector<std::int16_t>(played->samples.begin(), played->samples.end());
  }

  tel::SpeakerWrite play(std::span<const std::int16_t> block) override {
    if (!playback_session_) return tel::SpeakerWrite::Failed;
    const media::WriteOutcome written = speakers_.write_playback(*playback_session_, block);
    if (std::holds_alternative<media::PlaybackAccepted>(written)) return tel::SpeakerWrite::Played;
    if (std::holds_alternative<media::PlaybackFull>(written)) return tel::SpeakerWrite::Dropped;
    return tel::SpeakerWrite::Failed;
  }

  bool speakers_running() override { return playback_session_.has_value() && speakers_.playing(); }

 private:
  std::shared_ptr<os::audio::AudioBackend> backend_;
  CallMicrophone microphone_;
  std::function<bool()> permitted_;
  media::CapturePipeline capture_;
  voice::DevicePlaybackPort speakers_;
  voice::PlaybackReference reference_;
  std::optional<std::uint64_t> playback_session_;
};

}  // namespace

std::optional<PreparedCallMedia> prepare_user_voice_media(
    std::shared_ptr<os::audio::AudioBackend> backend, std::function<bool()> microphone_permitted,
    std::shared_ptr<const std::atomic<bool>> stop) {
  if (!backend) return std::nullopt;
  auto microphone = std::make_shared<voice::DeviceCapturePort>(*backend);
  // The microphone holds the backend by reference: this call's copy outlives it.
  return prepare_user_voice_media(backend, {.device = microphone, .frames = microphone},
                                  std::move(microphone_permitted), std::move(stop));
}

std::optional<PreparedCallMedia> prepare_user_voice_media(
    std::shared_ptr<os::audio::AudioBackend> backend, CallMicrophone microphone,
    std::function<bool()> microphone_permitted, std::shared_ptr<const std::atomic<bool>> stop) {
  if (!backend || !microphone.device || !microphone.frames || !stop) return std::nullopt;
  if (microphone_permitted && !microphone_permitted()) return std::nullopt;
  auto devices = std::make_shared<UserAudio>(std::move(backend), std::move(microphone),
                                             std::move(microphone_permitted));
  if (!devices->start_devices()) return std::nullopt;
  return PreparedCallMedia{.run =
                               [devices, stop](CallMediaStart start) {
                                 if (start.audio) {
                                   voice::EchoCanceller aec;
                                   (void)tel::run_user_voice(*devices, aec, *start.audio, *stop);
                                 }
                                 devices->stop_devices();
                               },
                           .release = [devices] { devices->stop_devices(); }};
}

}  // namespace kova::node_voice
