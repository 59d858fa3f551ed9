#include "kova/voice/host/speech_ear.h"

namespace kova::voice::host {

media::StopOutcome SpeechEar::stop_playback(std::uint64_t session, bool drain) {
  // Either way the output stops now (see the header).
  (void)drain;
  return port().stop_playback(session);
}

}  // namespace kova::voice::host
