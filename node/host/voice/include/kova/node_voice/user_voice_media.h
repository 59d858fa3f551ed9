// The media of a call the user talks on through this computer: the default
// microphone and speakers started before the number is dialled, and, once
// the call is up, the user's voice through the echo canceller into the call
// and the call on the speakers until the session ends (kova/voice/host/
// telephone_user_voice.h).
//
//   auto media = prepare_user_voice_media(backend, microphone_permitted, stop);
//   if (!media) ...                  // no permission, no input or no output device
//   media->run(start);               // on "kova-telephone-media", to the call's end
//
// The microphone is read through the capture pipeline (kova/media/
// capture_pipeline.h): a frame of another format, a device fault or the
// clock going back ends the capture, and with it the session. Whatever
// happens, the devices are stopped when the media are run or released.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "kova/media/ports.h"
#include "kova/node_voice/telephone_media.h"
#include "kova/os/audio/audio_backend.h"

namespace kova::node_voice {

inline constexpr std::uint32_t kUserVoiceCaptureRate = 16'000;
inline constexpr std::uint32_t kUserVoiceSpeakerRate = 24'000;
inline constexpr std::size_t kUserVoiceCaptureQueue = 8;  // frames

// The microphone of a call: its device and frame ports, usually one object.
struct CallMicrophone {
  std::shared_ptr<media::DevicePort> device;
  std::shared_ptr<media::FramePort> frames;
};

[[nodiscard]] std::optional<PreparedCallMedia> prepare_user_voice_media(
    std::shared_ptr<os::audio::AudioBackend> backend, std::function<bool()> microphone_permitted,
    std::shared_ptr<const std::atomic<bool>> stop);

// The same with the call's microphone given in place of the backend's
// default input (the backend still gives the speakers).
[[nodiscard]] std::optional<PreparedCallMedia> prepare_user_voice_media(
    std::shared_ptr<os::audio::AudioBackend> backend, CallMicrophone microphone,
    std::function<bool()> microphone_permitted, std::shared_ptr<const std::atomic<bool>> stop);

}  // namespace kova::node_voice
