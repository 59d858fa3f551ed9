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
//
// A channel of capacity 0 holds nothing: it is a rendezvous. A send hands
// its value to the receiver, waiting until the receiver has taken it; one
// that reaches its deadline first takes the value back (TimedOut). A send
// made while the receiver waits in recv_until is taken at once, and a
// receive takes the value of a sender that is waiting.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kova::node_runtime {

enum class SendResult {
  Sent,
  TimedOut,  // still full (or, at capacity 0, not taken) at the deadline; the value was dropped
  Closed,    // the receiver is gone; the value was dropped
};

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity);

namespace detail {
// A queued value with its number in the order of sending (from 1).
template <class T>
struct Queued {
  std::uint64_t number;
  T value;
};

template <class T>
struct ChannelState {
  explicit ChannelState(std::size_t cap) : capacity(cap) {}
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Queued<T>> items;    // REQUIRES: mutex is held.
  std::size_t capacity;           // 0: a rendezvous
  std::size_t senders = 1;        // REQUIRES: mutex is held.
  bool receiver_alive = true;     // REQUIRES: mutex is held.
  bool receiver_waiting = false;  // in recv_until with nothing queued; REQUIRES: mutex is held.
  std::uint64_t last_number = 0;  // REQUIRES: mutex is held.
  // The number of the value taken last: values leave in the order they came,
  // so a value with a number up to this one that is no longer queued was
  // taken. REQUIRES: mutex is held.
  std::uint64_t taken_through = 0;
  // Called after each value queued, outside the lock; REQUIRES: mutex is held.
  std::shared_ptr<const std::function<void()>> on_arrival;

  // REQUIRES: mutex is held.
  std::uint64_t push(T value) {
    items.push_back(Queued<T>{++last_number, std::move(value)});
    return last_number;
  }
  // REQUIRES: mutex is held.
  bool queued(std::uint64_t number) const {
    return std::any_of(items.begin(), items.end(),
                       [number](const detail::Queued<T>& item) { return item.number == number; });
  }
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

  // Queues `value`, waiting while the channel is full but not past `deadline`;
  // at capacity 0, hands it over, waiting until the receiver has taken it.
  SendResult send_until(T value, Clock::time_point deadline) {
    if (!state_) return SendResult::Closed;
    if (state_->capacity == 0) return hand_over(std::move(value), deadline);
    std::unique_lock lock(state_->mutex);
    const bool room = state_->changed.wait_until(lock, deadline, [&] {
      return !state_->receiver_alive || state_->items.size() < state_->capacity;
    });
    if (!state_->receiver_alive) return SendResult::Closed;
    if (!room) return SendResult::TimedOut;
    state_->push(std::move(value));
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

  // The rendezvous: the value is offered to the receiver and, unless the
  // receiver is waiting for it already, taken back when the deadline comes
  // first.
  SendResult hand_over(T value, Clock::time_point deadline) {
    std::unique_lock lock(state_->mutex);
    if (!state_->receiver_alive) return SendResult::Closed;
    const bool waited_for = state_->receiver_waiting && state_->items.empty();
    if (!waited_for && Clock::now() >= deadline) return SendResult::TimedOut;
    const std::uint64_t number = state_->push(std::move(value));
    state_->changed.notify_all();
    std::shared_ptr<const std::function<void()>> arrival = state_->on_arrival;
    lock.unlock();
    if (arrival) (*arrival)();
    // A waiting receiver takes the value as soon as it has the lock again.
    if (waited_for) return SendResult::Sent;
    lock.lock();
    const auto taken = [&] { return state_->taken_through >= number; };
    state_->changed.wait_until(lock, deadline, [&] {
      return taken() || !state_->receiver_alive || !state_->queued(number);
    });
    if (taken()) return SendResult::Sent;
    if (!state_->receiver_alive) return SendResult::Closed;
    // The value taken back is dropped outside the lock, as the receiver
    // drops what it abandons.
    std::optional<T> withdrawn;
    const auto it =
        std::find_if(state_->items.begin(), state_->items.end(),
                     [number](const detail::Queued<T>& item) { return item.number == number; });
    if (it != state_->items.end()) {
      withdrawn.emplace(std::move(it->value));
      state_->items.erase(it);
    }
    lock.unlock();
    return SendResult::TimedOut;
  }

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
    state_->receiver_waiting = true;
    state_->changed.wait_until(lock, deadline,
                               [&] { return !state_->items.empty() || state_->senders == 0; });
    state_->receiver_waiting = false;
    if (state_->items.empty()) return std::nullopt;
    T value = std::move(state_->items.front().value);
    state_->taken_through = state_->items.front().number;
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
    std::deque<detail::Queued<T>> abandoned;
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

// A channel holding at most `capacity` values; 0 makes a rendezvous.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace kova::node_runtime
