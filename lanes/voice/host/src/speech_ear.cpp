/*
 * Forwards the playback calls to the port this ear stands for, so speaking code need not know
 * whether it is a call leg or the speakers. Arguments and results pass through unchanged.
 */
#include "kova/voice/host/speech_ear.h"

namespace kova::voice::host {

std::expected<std::uint64_t, media::DeviceFault> SpeechEar::start_playback(
    const media::DeviceStart& start) {
  return port().start_playback(start);
}

media::WriteOutcome SpeechEar::write_playback(std::uint64_t session,
                                              std::span<const std::int16_t> block) {
  return port().write_playback(session, block);
}

std::size_t SpeechEar::playback_depth(std::uint64_t session) {
  return port().playback_depth(session);
}

media::StopOutcome SpeechEar::stop_playback(std::uint64_t session) {
  return port().stop_playback(session);
}

}  // namespace kova::voice::host
