// The audio of one telephone call on the thread "kova-telephone-media": it
// takes the audio lease itself, prepares the call's media, tells the phone
// path it is ready and waits up to 45 s (45 s exactly still waits) for the
// call to start.
//
//   auto [ready_tx, ready] = node_runtime::make_channel<CallMediaReady>(1);
//   auto [start, start_rx] = node_runtime::make_channel<CallMediaStart>(1);
//   // on "kova-telephone-media" (prepare_telephone_session starts it):
//   run_telephone_media(ports, *stop, std::move(ready_tx), std::move(start_rx));
//   if (ready.recv_until(deadline)) start.try_send({});   // the call was answered
//
// A ready signal that closes without a value means no media: the lease was
// held, preparing failed, or a stop came first. Whatever happens, the
// prepared media are released (with their resident synthesiser) unless the
// call ran, and the lease is cleared when the thread ends.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "kova/node_runtime/channel.h"
#include "kova/voice/host/telephone_user_voice.h"
#include "kova/voice/monotonic_clock.h"

namespace kova::node_voice {

struct CallMediaReady {};
// The established call handed to the prepared media: its id and its audio.
struct CallMediaStart {
  std::string call_id;
  std::shared_ptr<voice::host::telephone::CallAudioLink> audio;
};

inline constexpr std::chrono::seconds kCallStartLimit{45};

// Prepared media of one call: `run` plays the call to its end, `ended`
// hands its result on once the audio lease is clear (so whoever receives it
// can use the audio at once); `release` gives everything back unrun.
struct PreparedCallMedia {
  std::function<void(CallMediaStart)> run;
  std::function<void()> release;
  std::function<void()> ended = {};
};

// The stop flag of the line being spoken into the call, raised when the
// session ends: the line stops at once instead of at its next chunk. The
// flag is held only while a line is spoken, so an end between lines leaves
// the voice's flag alone; a line begun after the end is stopped as it
// begins.
class CallSpeechStop {
 public:
  void hold(voice::StopFlag flag);
  void release() noexcept;
  void raise() noexcept;

 private:
  std::mutex mutex_;
  voice::StopFlag flag_;  // guarded by mutex_
  bool raised_ = false;   // guarded by mutex_
};

struct TelephoneMediaPorts {
  std::function<bool()> take_lease;  // false: held by another session
  std::function<void()> release_lease;
  std::function<std::optional<PreparedCallMedia>()> prepare;  // none: failed
  voice::MonotonicClock now = voice::system_monotonic_clock();
  // The start, waiting at most 20 ms; empty: the channel's own wait.
  std::function<std::optional<CallMediaStart>(node_runtime::Receiver<CallMediaStart>&,
                                              std::chrono::milliseconds)>
      next_start;
  // Raised by the session's end; the prepared media hold the flag of the line
  // they speak.
  std::shared_ptr<CallSpeechStop> speech_stop = std::make_shared<CallSpeechStop>();
};

// The thread's body.
void run_telephone_media(const TelephoneMediaPorts& ports, const std::atomic<bool>& stop,
                         node_runtime::Sender<CallMediaReady> ready,
                         node_runtime::Receiver<CallMediaStart> start);

}  // namespace kova::node_voice
