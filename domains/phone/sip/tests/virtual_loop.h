// An Asio executor driven on virtual time: real loopback sockets, timers
// that move only when the test advances them.
#pragma once

#include <asio/io_context.hpp>
#include <chrono>
#include <functional>

#include "kova/sip/log.h"
#include "kova/sip/timers.h"

namespace kova::phone_sip::testing {

struct VirtualLoop {
  // The timers and the log outlive the executor: tasks still suspended when it goes
  // stop their timers as their frames are destroyed.
  sip::ManualTimers timers;
  sip::RecordingLog log;
  asio::io_context io;

  void settle() {
    for (int i = 0; i < 4; ++i) {
      io.restart();
      io.poll();
    }
  }
  // Runs for `total` of virtual time in steps of `step`.
  void pump(std::chrono::nanoseconds total,
            std::chrono::nanoseconds step = std::chrono::milliseconds(5)) {
    const auto end = timers.now() + total;
    settle();
    while (timers.now() < end) {
      timers.advance(std::min(step, end - timers.now()));
      settle();
    }
  }
  // Runs until `done` holds, at most `limit` of virtual time; whether it held.
  bool pump_until(const std::function<bool()>& done, std::chrono::nanoseconds limit,
                  std::chrono::nanoseconds step = std::chrono::milliseconds(5)) {
    const auto end = timers.now() + limit;
    settle();
    while (!done()) {
      if (timers.now() >= end) return false;
      timers.advance(step);
      settle();
    }
    return true;
  }
};

}  // namespace kova::phone_sip::testing
