// SpeechEar: the output a reply is read aloud into, either the speakers
// (Device) or the telephone call in progress (CallLeg). The ear holds the
// port; the read-aloud owns the speakers and shares the call's port. The
// ear is itself the playback port the reply is spoken on, so every start,
// write and stop of the reply goes through it.
//
//   SpeechEar ear = leg ? SpeechEar(SpeechEar::CallLeg{leg}) :
//                                     SpeechEar(SpeechEar::Device{&speakers});
//   auto spoken = speak_and_drain(synth, stop, ear, line, go);
//   ear.stop_playback(session);   // Stopped, or OtherSession and nothing changed
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <utility>
#include <variant>

#include "kova/media/playback.h"
#include "kova/voice/device_playback_port.h"
#include "kova/voice/host/call_leg.h"

namespace kova::voice::host {

class SpeechEar final : public media::PlaybackPort {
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

  [[nodiscard]] std::expected<std::uint64_t, media::DeviceFault> start_playback(
      const media::DeviceStart& start) override;
  [[nodiscard]] media::WriteOutcome write_playback(std::uint64_t session,
                                                   std::span<const std::int16_t> block) override;
  [[nodiscard]] std::size_t playback_depth(std::uint64_t session) override;

  // Stops the playback `session`: the speakers release their stream and
  // clear their lip-sync monitor (NotStarted when nothing plays,
  // OtherSession for another session); a call leg stops only the playback
  // that is active with that session, clears its monitor when it has one,
  // and otherwise answers OtherSession. A refused stop changes nothing.
  // Whether the caller waited for what it queued first makes no difference:
  // neither output can hold speech past a stop (the speakers drop their
  // queue, and what went into a call is the call's), so both stop at once.
  [[nodiscard]] media::StopOutcome stop_playback(std::uint64_t session) override;

 private:
  [[nodiscard]] media::PlaybackPort& port() noexcept {
    return std::visit([](auto& out) -> media::PlaybackPort& { return *out.port; }, output_);
  }

  std::variant<Device, CallLeg> output_;
};

}  // namespace kova::voice::host
