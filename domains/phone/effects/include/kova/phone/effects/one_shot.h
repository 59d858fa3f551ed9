// A channel that carries at most one value between two threads, and the
// signal its receiver waits on. Several channels may share one signal, so
// one deadline bounds waits on all of them.
//
//   auto signal = std::make_shared<WaitSignal>();
//   auto [tx, rx] = make_one_shot<bool>(signal);
//   tx.send(true);                       // from another thread
//   std::optional<bool> got = rx.wait(); // the value; nullopt when closed or expired
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kova::phone::effects {

struct WaitSignal {
  std::mutex mutex;
  std::condition_variable changed;
  bool expired = false;  // REQUIRES: mutex is held.

  // Marks the wait's deadline as passed and wakes the waiter.
  void expire() {
    {
      std::lock_guard lock(mutex);
      expired = true;
    }
    changed.notify_all();
  }
  [[nodiscard]] bool has_expired() {
    std::lock_guard lock(mutex);
    return expired;
  }
};

namespace one_shot_detail {
template <class T>
struct State {
  std::shared_ptr<WaitSignal> signal;
  std::optional<T> value;  // REQUIRES: signal->mutex is held for these three.
  bool sender_gone = false;
  bool receiver_gone = false;
};
}  // namespace one_shot_detail

template <class T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<one_shot_detail::State<T>> state)
      : state_(std::move(state)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  OneShotSender(const OneShotSender&) = delete;
  OneShotSender& operator=(const OneShotSender&) = delete;
  ~OneShotSender() { close(); }

  // Delivers `value`; false when it was sent already or the receiver is gone.
  bool send(T value) {
    if (!state_) return false;
    bool delivered = false;
    {
      std::lock_guard lock(state_->signal->mutex);
      if (!state_->receiver_gone && !state_->value) {
        state_->value = std::move(value);
        delivered = true;
      }
      state_->sender_gone = true;
    }
    state_->signal->changed.notify_all();
    state_.reset();
    return delivered;
  }

 private:
  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->signal->mutex);
      state_->sender_gone = true;
    }
    state_->signal->changed.notify_all();
    state_.reset();
  }
  std::shared_ptr<one_shot_detail::State<T>> state_;
};

template <class T>
class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<one_shot_detail::State<T>> state)
      : state_(std::move(state)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&&) noexcept = default;
  OneShotReceiver(const OneShotReceiver&) = delete;
  OneShotReceiver& operator=(const OneShotReceiver&) = delete;
  ~OneShotReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->signal->mutex);
    state_->receiver_gone = true;
  }

  [[nodiscard]] const std::shared_ptr<WaitSignal>& signal() const noexcept {
    return state_->signal;
  }

  // The value, once it is there; nullopt when the sender is gone without
  // one or the signal expires first. With `until`, also nullopt at that
  // moment of the steady clock.
  std::optional<T> wait(std::optional<std::chrono::steady_clock::time_point> until = {}) {
    std::unique_lock lock(state_->signal->mutex);
    const auto ready = [&] {
      return state_->value.has_value() || state_->sender_gone || state_->signal->expired;
    };
    if (until) {
      if (!state_->signal->changed.wait_until(lock, *until, ready)) state_->signal->expired = true;
    } else {
      state_->signal->changed.wait(lock, ready);
    }
    if (!state_->value) return std::nullopt;
    return std::exchange(state_->value, std::nullopt);
  }

 private:
  std::shared_ptr<one_shot_detail::State<T>> state_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_one_shot(std::shared_ptr<WaitSignal> signal) {
  auto state = std::make_shared<one_shot_detail::State<T>>();
  state->signal = std::move(signal);
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace kova::phone::effects
