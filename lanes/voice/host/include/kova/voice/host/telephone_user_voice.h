// The user's own voice in a call placed through the user's SIP account: the
// microphone, after the echo canceller, goes into the call at 8 kHz, and
// the other party's audio is played on the speakers at 24 kHz.
//
//   const UserVoiceEnd end = run_user_voice(devices, aec, call, *session.stop());
//
// The loop runs on the calling thread until the stop flag is raised or the
// call ends it: 1800 s in all, 15 s without audio from the call, a revoked
// microphone permission (looked at every 0.5 s), a capture that ended, a
// full or closed uplink, a closed downlink or failed speakers. Nothing in it
// waits on a channel; each pass sleeps 5 ms.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "kova/media/near_end/ports.h"
#include "kova/voice/host/telephone.h"

namespace kova::voice::host::telephone {

inline constexpr auto kUserVoiceLimit = std::chrono::seconds(1800);
inline constexpr auto kPermissionRecheck = std::chrono::milliseconds(500);
inline constexpr auto kUserVoicePass = std::chrono::milliseconds(5);
inline constexpr std::size_t kUserVoiceWarmUp = 64;
inline constexpr std::size_t kCallBlocksPerPass = 4;
inline constexpr std::size_t kCaptureFrameSamples = 160;  // 10 ms at 16 kHz
inline constexpr std::uint32_t kSpeakerRate = 24'000;

// One capture step: a 10 ms frame at 16 kHz, nothing waiting, or a capture
// that has finished or stopped.
struct CaptureStopped {};
using CapturedFrame = std::variant<std::vector<std::int16_t>, NoFrame, CaptureStopped>;

enum class SpeakerWrite : std::uint8_t { Played, Dropped, Failed };

// The computer's side of the call: the default input and output devices.
class UserVoiceDevices {
 public:
  virtual ~UserVoiceDevices() = default;
  [[nodiscard]] virtual bool microphone_permitted() = 0;
  // Reads what the device delivered and takes at most one frame.
  [[nodiscard]] virtual CapturedFrame capture() = 0;
  // The next 10 ms the speakers played, for the echo canceller.
  [[nodiscard]] virtual std::optional<std::vector<std::int16_t>> reference() = 0;
  // Plays a 24 kHz block; back-pressure drops it.
  [[nodiscard]] virtual SpeakerWrite play(std::span<const std::int16_t> block) = 0;
  // False once the speakers stopped, play another stream or failed.
  [[nodiscard]] virtual bool speakers_running() = 0;
};

// The call's audio as the session sees it, never waiting.
class CallAudioLink {
 public:
  virtual ~CallAudioLink() = default;
  // Offers an 8 kHz frame to the call; false when the uplink is full or closed.
  [[nodiscard]] virtual bool offer(std::vector<std::int16_t> samples) = 0;
  // The next 8 kHz block from the call.
  [[nodiscard]] virtual CallFrame receive() = 0;
};

// Why the session ended.
enum class UserVoiceEnd : std::uint8_t {
  Stopped,
  TimeLimit,
  CallSilent,
  PermissionRevoked,
  CaptureEnded,
  UplinkClosed,
  CallEnded,
  SpeakersFailed,
  NoResampler,
};

[[nodiscard]] UserVoiceEnd run_user_voice(UserVoiceDevices& devices, media::near_end::AecPort& aec,
                                          CallAudioLink& call, const std::atomic<bool>& stop,
                                          const CallTiming& timing = {});

}  // namespace kova::voice::host::telephone
