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
// Whatever happens, the devices are stopped when the media are run or
// released.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "kova/node_voice/telephone_media.h"
#include "kova/os/audio/audio_backend.h"

namespace kova::node_voice {

inline constexpr std::uint32_t kUserVoiceCaptureRate = 16'000;
inline constexpr std::uint32_t kUserVoiceSpeakerRate = 24'000;

[[nodiscard]] std::optional<PreparedCallMedia> prepare_user_voice_media(
    std::shared_ptr<os::audio::AudioBackend> backend, std::function<bool()> microphone_permitted,
    std::shared_ptr<const std::atomic<bool>> stop);

}  // namespace kova::node_voice
