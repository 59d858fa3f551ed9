/*
 * Carries the user's own voice into a call and the call's audio to the speakers, in one loop on
 * the calling thread. Each pass checks the limits, takes one microphone capture, removes the echo
 * using what the speakers played, and offers the result to the call; then it plays a few received
 * blocks and pauses. The loop runs until the stop flag is raised or a device, the call, a
 * permission or a limit ends it, and the return value says which.
 */
#include "kova/voice/host/telephone_user_voice.h"

#include <thread>
#include <utility>

#include "kova/voice/echo_canceller.h"
#include "kova/voice/linear_resampler.h"

namespace kova::voice::host::telephone {
namespace {

media::AudioFrame user_voice_frame(std::vector<std::int16_t> samples, std::uint64_t sequence) {
  media::AudioFrame frame;
  frame.samples = std::move(samples);
  frame.sequence = sequence;
  frame.sample_rate = kListenRate;
  frame.channels = 1;
  return frame;
}

}  // namespace

UserVoiceEnd run_user_voice(UserVoiceDevices& devices, media::near_end::AecPort& aec,
                            CallAudioLink& call, const std::atomic<bool>& stop,
                            const CallTiming& timing) {
  // One resampler per direction, made once and used for the whole call, so each sees its audio as
  // a continuous stream.
  auto toward_call = LinearResampler::try_new(kListenRate, kCallRate);
  auto toward_speakers = LinearResampler::try_new(kCallRate, kSpeakerRate);
  if (!toward_call || !toward_speakers) return UserVoiceEnd::NoResampler;
  const auto pause = [&] {
    if (timing.sleep) {
      timing.sleep(kUserVoicePass);
    } else {
      std::this_thread::sleep_for(kUserVoicePass);
    }
  };

  const auto began = timing.now();
  // Counting from the start gives a call that sends nothing the full silence limit before it ends.
  auto last_call_audio = began;
  auto last_permission_check = began;
  // These first captures are thrown away; only a stopped capture matters here.
  for (std::size_t i = 0; i < kUserVoiceWarmUp; ++i) {
    if (std::holds_alternative<CaptureStopped>(devices.capture()))
      return UserVoiceEnd::CaptureEnded;
  }

  std::uint64_t sequence = 0;
  std::vector<std::int16_t> resampled;
  while (!stop.load()) {
    const auto now = timing.now();
    if (now - began >= kUserVoiceLimit) return UserVoiceEnd::TimeLimit;
    if (now - last_call_audio >= kSilentCallLimit) return UserVoiceEnd::CallSilent;
    if (now - last_permission_check > kPermissionRecheck) {
      if (!devices.microphone_permitted()) return UserVoiceEnd::PermissionRevoked;
      last_permission_check = now;
    }

    CapturedFrame captured = devices.capture();
    if (std::holds_alternative<CaptureStopped>(captured)) return UserVoiceEnd::CaptureEnded;
    if (auto* samples = std::get_if<std::vector<std::int16_t>>(&captured)) {
      const media::AudioFrame near = user_voice_frame(std::move(*samples), ++sequence);
      std::optional<media::AudioFrame> reference;
      // The reference carries the microphone frame's sequence number, which marks the two as a
      // pair. With nothing played, the canceller gets a null reference.
      if (auto played = devices.reference())
        reference = user_voice_frame(std::move(*played), sequence);
      // A frame the canceller refuses or gives back misshapen is left out.
      if (auto clean = cancel_echo_once(aec, near, reference ? &*reference : nullptr)) {
        resampled.clear();
        toward_call->resample(*clean, resampled);
        if (!call.offer(resampled)) return UserVoiceEnd::UplinkClosed;
      }
    }

    // Stops early when nothing is waiting. The bound keeps a backlog of call audio from delaying
    // the next microphone capture.
    for (std::size_t block = 0; block < kCallBlocksPerPass; ++block) {
      CallFrame heard = call.receive();
      if (std::holds_alternative<CallEnded>(heard)) return UserVoiceEnd::CallEnded;
      const auto* samples = std::get_if<std::vector<std::int16_t>>(&heard);
      if (samples == nullptr) break;
      last_call_audio = timing.now();
      resampled.clear();
      toward_speakers->resample(*samples, resampled);
      if (devices.play(resampled) == SpeakerWrite::Failed) return UserVoiceEnd::SpeakersFailed;
    }
    // Asked on every pass, so stopped speakers are noticed even while the call sends nothing to
    // play.
    if (!devices.speakers_running()) return UserVoiceEnd::SpeakersFailed;
    pause();
  }
  return UserVoiceEnd::Stopped;
}

}  // namespace kova::voice::host::telephone
