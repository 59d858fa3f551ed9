// One chunk of call audio: the call it belongs to and 16-bit mono samples
// at 8000 Hz. Call tasks send what the far end says this way and take the
// audio they play into the call the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kova::phone_sip {

struct CallAudioFrame {
  std::string call_key;
  std::vector<std::int16_t> samples;

  friend bool operator==(const CallAudioFrame&, const CallAudioFrame&) = default;
};

}  // namespace kova::phone_sip
