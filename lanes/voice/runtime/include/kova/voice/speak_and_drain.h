// speak_and_drain: says one line aloud on a playback port and waits until
// the port has played all of it.
//
//   auto outcome = speak_and_drain(synth, synth.stop(), speaker, "Готово.", [&] {
//     return !interrupted;   // asked before starting and about every 20 ms
//   });
//   if (std::holds_alternative<SpeakCompleted>(outcome)) ...
//
// Playback failure codes: 0 the port stopped under the routine, 1 another
// playback took the port, 3 audio at another rate than 24 kHz, 4 the port
// did not drain by the spoken duration + 2 s or refused writes for over
// 3 s, 5 + the start's fault kind for a refused start (7: a call port
// already speaking a line), and the port's own
// kind for a refused write or stop. Any return after the start closes this
// routine's playback, never another caller's.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>
#include <variant>

#include "kova/media/playback.h"
#include "kova/voice/duzadezir_synthesizer.h"
#include "kova/voice/monotonic_clock.h"
#include "kova/voice/speech_synthesis.h"

namespace kova::voice {

struct SpeakCompleted {
  friend bool operator==(const SpeakCompleted&, const SpeakCompleted&) = default;
};
struct SpeakSpeechFailure {
  SpeechError error;
  friend bool operator==(const SpeakSpeechFailure&, const SpeakSpeechFailure&) = default;
};
struct SpeakPlaybackFailure {
  std::uint8_t code;
  friend bool operator==(const SpeakPlaybackFailure&, const SpeakPlaybackFailure&) = default;
};
using SpeakOutcome = std::variant<SpeakCompleted, SpeakSpeechFailure, SpeakPlaybackFailure>;

// The clock and the sleep the routine waits with; tests move both by hand.
struct SpeakTiming {
  MonotonicClock now = system_monotonic_clock();
  std::function<void(std::chrono::milliseconds)> sleep;  // none: the thread sleeps
};

[[nodiscard]] SpeakOutcome speak_and_drain(SpeechSynthesis& synth, const StopFlag& stop,
                                           media::PlaybackPort& port, std::string_view line,
                                           const std::function<bool()>& keep_going,
                                           const SpeakTiming& timing = {});

class DevicePlaybackPort;

// On the device port (the cloud voice's pairing) each turn of the wait asks
// the port first, before the stop flag, whether it still plays this line:
// 0 when it no longer plays, 1 when another playback took it.
[[nodiscard]] SpeakOutcome speak_and_drain(SpeechSynthesis& synth, const StopFlag& stop,
                                           DevicePlaybackPort& port, std::string_view line,
                                           const std::function<bool()>& keep_going,
                                           const SpeakTiming& timing = {});

}  // namespace kova::voice
