// A watched value between tasks of one executor: one sending end sets it,
// receivers read the current value and are notified of each change and of
// the sender going away.
//
//   auto [stop, stopped] = make_watch(false);
//   stopped.listen(wake);                 // wake: a sip::Notifier
//   stop.set(true);                       // stopped.get() is now true
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "kova/sip/wake.h"

namespace kova::phone_sip {

template <class T>
struct WatchState {
  T value{};
  bool sender_gone = false;
  std::vector<std::weak_ptr<sip::Notifier>> listeners;

  void notify() {
    for (auto& l : listeners) {
      if (auto n = l.lock()) n->notify();
    }
    std::erase_if(listeners, [](const auto& l) { return l.expired(); });
  }
};

template <class T>
class WatchReceiver {
 public:
  WatchReceiver() = default;
  explicit WatchReceiver(std::shared_ptr<WatchState<T>> state) : state_(std::move(state)) {}
  [[nodiscard]] explicit operator bool() const noexcept { return state_ != nullptr; }
  [[nodiscard]] const T& get() const { return state_->value; }
  [[nodiscard]] bool sender_gone() const { return state_->sender_gone; }
  void listen(std::weak_ptr<sip::Notifier> notifier) const {
    state_->listeners.push_back(std::move(notifier));
  }

 private:
  std::shared_ptr<WatchState<T>> state_;
};

template <class T>
class WatchSender {
 public:
  WatchSender() = default;
  explicit WatchSender(std::shared_ptr<WatchState<T>> state) : state_(std::move(state)) {}
  WatchSender(WatchSender&&) noexcept = default;
  WatchSender& operator=(WatchSender&& other) noexcept {
    release();
    state_ = std::move(other.state_);
    return *this;
  }
  WatchSender(const WatchSender&) = delete;
  WatchSender& operator=(const WatchSender&) = delete;
  ~WatchSender() { release(); }

  void set(T value) {
    if (!state_) return;
    state_->value = std::move(value);
    state_->notify();
  }
  [[nodiscard]] WatchReceiver<T> subscribe() const { return WatchReceiver<T>(state_); }

 private:
  void release() {
    if (!state_) return;
    state_->sender_gone = true;
    state_->notify();
    state_.reset();
  }
  std::shared_ptr<WatchState<T>> state_;
};

template <class T>
std::pair<WatchSender<T>, WatchReceiver<T>> make_watch(T initial) {
  auto state = std::make_shared<WatchState<T>>();
  state->value = std::move(initial);
  return {WatchSender<T>(state), WatchReceiver<T>(state)};
}

}  // namespace kova::phone_sip
