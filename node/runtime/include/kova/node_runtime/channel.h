// Bounded multi-producer, single-consumer channels between threads.
//
//   auto [tx, rx] = kova::node_runtime::make_channel<int>(1);
//   tx.send_until(7, deadline);          // waits while the channel is full
//   std::optional<int> v = rx.recv_until(deadline);
//
// Senders may be copied; the channel is closed for the receiver once every
// sender is gone (after the values already queued have been taken), and for
// the senders once the receiver is gone. Every wait is bounded by a deadline,
// so no thread can be held for ever by a peer that stopped listening.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kova::node_runtime {

enum class SendResult {
  Sent,
  TimedOut,  // still full at the deadline; the value was dropped
  Closed,    // the receiver is gone; the value was dropped
};

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity);

namespace detail {
template <class T>
struct ChannelState {
  explicit ChannelState(std::size_t cap) : capacity(cap == 0 ? 1 : cap) {}
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<T> items;  // REQUIRES: mutex is held.
  std::size_t capacity;
  std::size_t senders = 1;     // REQUIRES: mutex is held.
  bool receiver_alive = true;  // REQUIRES: mutex is held.
  // Called after each value queued, outside the lock; REQUIRES: mutex is held.
  std::shared_ptr<const std::function<void()>> on_arrival;
};
}  // namespace detail

template <class T>
class Sender {
 public:
  using Clock = std::chrono::steady_clock;

  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender& operator=(const Sender& other) {
    if (this != &other) *this = Sender(other);
    return *this;
  }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { drop(); }

  // Queues `value`, waiting while the channel is full but not past `deadline`.
  SendResult send_until(T value, Clock::time_point deadline) {
    if (!state_) return SendResult::Closed;
    std::unique_lock lock(state_->mutex);
    const bool room = state_->changed.wait_until(lock, deadline, [&] {
      return !state_->receiver_alive || state_->items.size() < state_->capacity;
    });
    if (!state_->receiver_alive) return SendResult::Closed;
    if (!room) return SendResult::TimedOut;
    state_->items.push_back(std::move(value));
    state_->changed.notify_all();
    std::shared_ptr<const std::function<void()>> arrival = state_->on_arrival;
    lock.unlock();
    if (arrival) (*arrival)();
    return SendResult::Sent;
  }

  // Queues `value` only if there is room now.
  SendResult try_send(T value) { return send_until(std::move(value), Clock::time_point::min()); }

 private:
  friend std::pair<Sender<T>, Receiver<T>> make_channel<T>(std::size_t capacity);
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  void drop() noexcept {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      --state_->senders;
    }
    state_->changed.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  using Clock = std::chrono::steady_clock;

  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& other) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { drop(); }

  // The next value, waiting until `deadline`; none at the deadline or when
  // the channel is empty and every sender is gone.
  std::optional<T> recv_until(Clock::time_point deadline) {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_until(lock, deadline,
                               [&] { return !state_->items.empty() || state_->senders == 0; });
    if (state_->items.empty()) return std::nullopt;
    T value = std::move(state_->items.front());
    state_->items.pop_front();
    state_->changed.notify_all();
    return value;
  }

  // The next value if one is queued now.
  std::optional<T> try_recv() { return recv_until(Clock::time_point::min()); }

  // Has `wake` called on the sender's thread after each value queued from
  // now on (none: no longer), so that a receiver waiting elsewhere than in
  // recv_until learns of it at once. `wake` must not send on this channel.
  void on_arrival(std::function<void()> wake) {
    if (!state_) return;
    std::shared_ptr<const std::function<void()>> kept;
    if (wake) kept = std::make_shared<const std::function<void()>>(std::move(wake));
    std::lock_guard lock(state_->mutex);
    state_->on_arrival = std::move(kept);
  }

  // True when the channel is empty and every sender is gone.
  [[nodiscard]] bool disconnected() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->items.empty() && state_->senders == 0;
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> make_channel<T>(std::size_t capacity);
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  void drop() noexcept {
    if (!state_) return;
    std::deque<T> abandoned;
    std::shared_ptr<const std::function<void()>> arrival;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      abandoned.swap(state_->items);
      arrival.swap(state_->on_arrival);
    }
    state_->changed.notify_all();
    state_.reset();
    // Queued values (which may hold senders of reply channels) are dropped
    // outside the lock.
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// A channel holding at most `capacity` values (at least 1).
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace kova::node_runtime
