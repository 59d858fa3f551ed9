// SpeechEar: the output a reply is read aloud into, either the speakers
// (Device) or the telephone call in progress (CallLeg). The ear holds the
// port; the read-aloud owns the speakers and shares the call's port.
//
//   SpeechEar ear = leg ? SpeechEar(SpeechEar::CallLeg{leg}) :
//   SpeechEar(SpeechEar::Device{&speakers}); auto spoken = speak_and_drain(synth, stop, ear.port(),
//   line, go); ear.stop_playback(session, true);   // Stopped, or OtherSession and nothing changed
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "kova/media/playback.h"
#include "kova/voice/device_playback_port.h"
#include "kova/voice/host/call_leg.h"

namespace kova::voice::host {

class SpeechEar {
 public:
  struct Device {
    DevicePlaybackPort* port = nullptr;  // never null
  };
  struct CallLeg {
    std::shared_ptr<CallLegPlaybackPort> port;  // never null
  };

  explicit SpeechEar(Device device) : output_(device) {}
  explicit SpeechEar(CallLeg leg) : output_(std::move(leg)) {}

  [[nodiscard]] bool is_call_leg() const noexcept {
    return std::holds_alternative<CallLeg>(output_);
  }

  // The port, for what every playback port answers alike. A reply is
  // spoken into it as into any playback port: whether the speakers still
  // play the line is learnt from its depth and its stop.
  [[nodiscard]] media::PlaybackPort& port() noexcept {
    return std::visit([](auto& out) -> media::PlaybackPort& { return *out.port; }, output_);
  }

  // Stops the playback `session`: the speakers release their stream and
  // clear their lip-sync monitor (NotStarted when nothing plays,
  // OtherSession for another session); a call leg stops only the playback
  // that is active with that session, clears its monitor when it has one,
  // and otherwise answers OtherSession. A refused stop changes nothing. `drain` says
  // whether the caller has already waited for what it queued; neither
  // output can hold speech past a stop (the speakers drop their queue, and
  // what went into a call is the call's), so both stop at once.
  [[nodiscard]] media::StopOutcome stop_playback(std::uint64_t session, bool drain);

 private:
  std::variant<Device, CallLeg> output_;
};

}  // namespace kova::voice::host
