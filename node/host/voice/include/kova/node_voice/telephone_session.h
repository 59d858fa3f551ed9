// The telephone session of one call to a number, prepared before the number
// is dialled: the media thread "kova-telephone-media" is started and given
// its time to get ready (8 s for the user's own voice, 180 s for an errand
// the assistant carries); the call's audio is handed to it once the callee
// answers.
//
//   auto session = prepare_telephone_session(mission, ports);
//   if (!session) return CallReply::Failed;            // no media: no lease, no devices, ...
//   ... dial; on answer:
//   if (!session->start({.call_id = key, .audio = link})) hang_up();
//   ... the call lasts at most session->limit(), until session->finished()
//   session->end();
//
// Ending the session (or dropping it) raises the media thread's stop flag;
// the thread then gives everything back at its next look at the flag.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kova/node_voice/telephone_media.h"

namespace kova::node_voice {

inline constexpr std::chrono::seconds kUserVoiceReadiness{8};
inline constexpr std::chrono::seconds kErrandReadiness{180};
inline constexpr std::chrono::seconds kUserVoiceCallLimit{1800};
inline constexpr std::chrono::seconds kErrandCallLimit{300};

class TelephoneSession {
 public:
  struct Parts {
    node_runtime::Sender<CallMediaStart> start;
    std::chrono::seconds limit;
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<std::atomic<bool>> done;
    std::shared_ptr<CallSpeechStop> speech_stop = {};
  };
  explicit TelephoneSession(Parts parts) : parts_(std::move(parts)) {}
  ~TelephoneSession() { end(); }
  TelephoneSession(const TelephoneSession&) = delete;
  TelephoneSession& operator=(const TelephoneSession&) = delete;

  // Hands the call to the media thread once; false the second time, without
  // audio, or when the thread no longer waits.
  [[nodiscard]] bool start(CallMediaStart start);
  // The media thread has ended.
  [[nodiscard]] bool finished() const noexcept { return parts_.done->load(); }
  [[nodiscard]] std::chrono::seconds limit() const noexcept { return parts_.limit; }
  void end() noexcept {
    parts_.stop->store(true);
    if (parts_.speech_stop) parts_.speech_stop->raise();
  }

 private:
  Parts parts_;
  bool started_ = false;
};

// The media thread's ports for a session whose stop flag is `stop`.
using TelephoneMediaMaker =
    std::function<TelephoneMediaPorts(const std::shared_ptr<std::atomic<bool>>& stop)>;

// Starts the media thread (detached) for a call with `mission` (an errand)
// or without (the user's voice) and waits for it to be ready, at most
// `readiness` (by default 180 s for an errand, 8 s otherwise); none when the
// thread could not start, gave up (the lease was held, preparing failed) or
// was not ready in time, which ends it.
[[nodiscard]] std::shared_ptr<TelephoneSession> prepare_telephone_session(
    const std::optional<std::string>& mission, const TelephoneMediaMaker& media,
    std::optional<std::chrono::milliseconds> readiness = std::nullopt);

}  // namespace kova::node_voice
