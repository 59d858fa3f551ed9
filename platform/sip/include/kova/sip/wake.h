// Waiting on several sources at once inside one Asio executor: a task owns
// a Notifier, registers it with every source it watches (queues, deadlines,
// watched values), looks at each source without waiting and, when none has
// anything, waits on the notifier until some source notifies it.
//
//   auto wake = std::make_shared<Notifier>(executor);
//   queue->set_listener(wake);
//   Deadline ceiling(timers, 35s, wake);
//   while (true) {
//     if (auto item = queue->try_pop()) break;
//     if (ceiling.passed()) break;
//     co_await wake->wait();
//   }
//
// A notification that comes while nobody waits is kept, so none is lost.
// Every call is made on the executor's thread.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <memory>

#include "kova/sip/timers.h"

namespace kova::sip {

class Notifier {
 public:
  explicit Notifier(asio::any_io_executor executor) : timer_(std::move(executor)) {
    timer_.expires_at(asio::steady_timer::time_point::max());
  }
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // Wakes the waiting task, or the next wait when none waits now.
  void notify() {
    notified_ = true;
    timer_.cancel();
  }

  // Completes at once after a notification since the last wait, otherwise
  // at the next one.
  asio::awaitable<void> wait() {
    if (!notified_) {
      co_await timer_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    }
    notified_ = false;
  }

 private:
  asio::steady_timer timer_;  // never expires; cancelled to wake
  bool notified_ = false;
};

// A one-shot moment on `Timers` (virtual time in tests) that notifies a
// waiting task when it passes; stopped when destroyed.
class Deadline {
 public:
  Deadline(Timers& timers, std::chrono::nanoseconds after, std::weak_ptr<Notifier> wake)
      : timers_(&timers),
        passed_(std::make_shared<bool>(after <= std::chrono::nanoseconds::zero())) {
    if (*passed_) {
      if (auto n = wake.lock()) n->notify();
      return;
    }
    id_ = timers.start(after, [passed = passed_, wake = std::move(wake)] {
      *passed = true;
      if (auto n = wake.lock()) n->notify();
    });
  }
  ~Deadline() {
    if (!*passed_) timers_->cancel(id_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  [[nodiscard]] bool passed() const noexcept { return *passed_; }

 private:
  Timers* timers_;
  std::shared_ptr<bool> passed_;
  Timers::Id id_ = 0;
};

// Waits `duration` on `timers`.
inline asio::awaitable<void> sleep_for(asio::any_io_executor executor, Timers& timers,
                                       std::chrono::nanoseconds duration) {
  auto wake = std::make_shared<Notifier>(executor);
  Deadline deadline(timers, duration, wake);
  while (!deadline.passed()) co_await wake->wait();
}

}  // namespace kova::sip
