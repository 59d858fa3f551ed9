/*
 * Prepares a call's media on its own thread and returns a session only once that thread reports
 * ready within the allowed wait. Two channels of one slot link the sides: ready comes back, and
 * the start value goes in through TelephoneSession::start.
 */
#include "kova/node_voice/telephone_session.h"

#include <utility>

#include "kova/node_runtime/spawn_named.h"

namespace kova::node_voice {

bool TelephoneSession::start(CallMediaStart start) {
  if (started_ || !start.audio) return false;
  // Set before sending, so a session can be started once even if the send fails; a start without
  // audio does not use it up.
  started_ = true;
  return parts_.start.try_send(std::move(start)) == node_runtime::SendResult::Sent;
}

std::shared_ptr<TelephoneSession> prepare_telephone_session(
    const std::optional<std::string>& mission, const TelephoneMediaMaker& media,
    std::optional<std::chrono::milliseconds> readiness) {
  const bool errand = mission.has_value();
  const std::chrono::milliseconds wait =
      readiness.value_or(errand ? kErrandReadiness : kUserVoiceReadiness);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto done = std::make_shared<std::atomic<bool>>(false);
  TelephoneMediaPorts ports = media(stop);
  std::shared_ptr<CallSpeechStop> speech_stop = ports.speech_stop;
  auto [ready_tx, ready] = node_runtime::make_channel<CallMediaReady>(1);
  auto [start_tx, start_rx] = node_runtime::make_channel<CallMediaStart>(1);
  // The thread owns the sending end of `ready`, so giving up early closes the channel and the wait
  // below need not run to its limit.
  auto thread = node_runtime::spawn_named(
      "kova-telephone-media", [ports = std::move(ports), stop, done, ready_tx = std::move(ready_tx),
                               start_rx = std::move(start_rx)]() mutable {
        run_telephone_media(ports, *stop, std::move(ready_tx), std::move(start_rx));
        done->store(true);
      });
  if (!thread) return nullptr;
  // Nobody joins the thread; `stop` and `done` are shared so that they outlive this call, and
  // `done` tells when it has finished.
  thread->detach();
  if (!ready.recv_until(std::chrono::steady_clock::now() + wait)) {
    // A late thread is not waited for: it finds `stop` set and gives back what it took.
    stop->store(true);
    return nullptr;
  }
  return std::make_shared<TelephoneSession>(
      TelephoneSession::Parts{.start = std::move(start_tx),
                              .limit = errand ? kErrandCallLimit : kUserVoiceCallLimit,
                              .stop = std::move(stop),
                              .done = std::move(done),
                              .speech_stop = std::move(speech_stop)});
}

}  // namespace kova::node_voice
