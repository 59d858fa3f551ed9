/*
 * Runs the media side of one call on the calling thread: it takes the lease, prepares the devices,
 * reports ready, then waits for the start value and runs the call. Each exit after the lease is
 * taken gives it back. CallSpeechStop lets another thread stop the speech in progress.
 */
#include "kova/node_voice/telephone_media.h"

#include <utility>

namespace kova::node_voice {

void CallSpeechStop::hold(voice::StopFlag flag) {
  const std::lock_guard lock(mutex_);
  flag_ = std::move(flag);
  // A stop raised before the flag arrived is passed on here, so the order of hold and raise does
  // not matter.
  if (raised_ && flag_) flag_->store(true, std::memory_order_release);
}

void CallSpeechStop::release() noexcept {
  const std::lock_guard lock(mutex_);
  // Only the flag is dropped; `raised_` stays, so speech held later is stopped at once.
  flag_.reset();
}

void CallSpeechStop::raise() noexcept {
  const std::lock_guard lock(mutex_);
  raised_ = true;
  if (flag_) flag_->store(true, std::memory_order_release);
}

void run_telephone_media(const TelephoneMediaPorts& ports, const std::atomic<bool>& stop,
                         node_runtime::Sender<CallMediaReady> ready,
                         node_runtime::Receiver<CallMediaStart> start) {
  if (!ports.take_lease || !ports.take_lease()) return;  // `ready` closes without a value
  const auto clear_lease = [&] {
    if (ports.release_lease) ports.release_lease();
  };
  auto prepared = ports.prepare ? ports.prepare() : std::nullopt;
  if (!prepared) return clear_lease();
  const auto give_back = [&] {
    if (prepared->release) prepared->release();
    clear_lease();
  };
  if (stop.load()) return give_back();
  if (ready.try_send(CallMediaReady{}) != node_runtime::SendResult::Sent) return give_back();

  const auto began = ports.now();
  while (!stop.load() && ports.now() - began <= kCallStartLimit) {
    const auto step = std::chrono::milliseconds(20);
    auto started = ports.next_start ? ports.next_start(start, step)
                                    : start.recv_until(std::chrono::steady_clock::now() + step);
    if (started) {
      // Once the call runs, `release` is not called: `run` has to close the devices itself. The
      // lease is cleared before `ended` is told.
      if (prepared->run) prepared->run(*std::move(started));
      clear_lease();
      if (prepared->ended) prepared->ended();
      return;
    }
    if (start.disconnected()) break;
  }
  give_back();
}

}  // namespace kova::node_voice
