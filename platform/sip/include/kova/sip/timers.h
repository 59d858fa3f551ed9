// Monotonic time and one-shot timers behind a small interface, so that
// everything timed in the SIP stack (retransmissions, time-outs, ingress
// limits, the transport's heartbeat) runs on virtual time in tests.
//
//   AsioTimers timers(io.get_executor());         // the real clock
//   ManualTimers timers;  timers.advance(500ms);  // virtual time
//
// A timer's callback runs on the thread that runs the timers (the Asio
// executor's, or the caller of `advance`), never inside `start`.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

namespace kova::sip {

class Clock {
 public:
  virtual ~Clock() = default;
  // Time since an origin of the clock's own; never goes back.
  [[nodiscard]] virtual std::chrono::nanoseconds now() const noexcept = 0;
};

class Timers : public Clock {
 public:
  using Id = std::uint64_t;
  // Calls `fire` once, `after` from now, unless cancelled first.
  virtual Id start(std::chrono::nanoseconds after, std::function<void()> fire) = 0;
  // Stops a running timer; nothing for one that fired or was cancelled.
  virtual void cancel(Id id) = 0;
  // The number of timers that have neither fired nor been cancelled.
  [[nodiscard]] virtual std::size_t running() const noexcept = 0;
};

// Timers of an Asio executor over the steady clock.
class AsioTimers final : public Timers {
 public:
  explicit AsioTimers(asio::any_io_executor executor);
  ~AsioTimers() override;
  AsioTimers(const AsioTimers&) = delete;
  AsioTimers& operator=(const AsioTimers&) = delete;

  [[nodiscard]] std::chrono::nanoseconds now() const noexcept override;
  Id start(std::chrono::nanoseconds after, std::function<void()> fire) override;
  void cancel(Id id) override;
  [[nodiscard]] std::size_t running() const noexcept override { return timers_.size(); }

 private:
  asio::any_io_executor executor_;
  std::chrono::steady_clock::time_point origin_;
  Id next_ = 0;
  std::unordered_map<Id, std::unique_ptr<asio::steady_timer>> timers_;
  std::shared_ptr<bool> alive_;
};

// Virtual time: nothing fires until `advance` moves the clock past a
// timer's moment. Timers fire in the order of their moments (then of their
// starts), each with the clock set to its moment.
class ManualTimers final : public Timers {
 public:
  [[nodiscard]] std::chrono::nanoseconds now() const noexcept override { return now_; }
  Id start(std::chrono::nanoseconds after, std::function<void()> fire) override;
  void cancel(Id id) override;
  [[nodiscard]] std::size_t running() const noexcept override { return due_.size(); }

  // Moves the clock forward by `by`, firing every timer that comes due on
  // the way (also those started by the callbacks).
  void advance(std::chrono::nanoseconds by);
  // Moves the clock to the next running timer's moment and fires what is
  // due then; false when no timer runs.
  bool advance_to_next();
  // The moment of the next running timer, if one runs.
  [[nodiscard]] std::optional<std::chrono::nanoseconds> next_moment() const;

 private:
  std::chrono::nanoseconds now_{0};
  Id next_ = 0;
  std::map<std::pair<std::chrono::nanoseconds, Id>, std::function<void()>> due_;
  std::unordered_map<Id, std::chrono::nanoseconds> moments_;
};

}  // namespace kova::sip
