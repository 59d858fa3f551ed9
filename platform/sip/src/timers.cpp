/*
 * Provides one-shot timers in two forms: one on Asio's steady timers, one on a clock that moves
 * when the caller advances it. Both forget a timer before they run its callback, so the callback
 * may start or cancel timers freely.
 */
#include "kova/sip/timers.h"

#include <asio/error.hpp>

namespace kova::sip {

AsioTimers::AsioTimers(asio::any_io_executor executor)
    : executor_(std::move(executor)),
      origin_(std::chrono::steady_clock::now()),
      alive_(std::make_shared<bool>(true)) {}

AsioTimers::~AsioTimers() {
  *alive_ = false;
  for (auto& [id, timer] : timers_) timer->cancel();
}

std::chrono::nanoseconds AsioTimers::now() const noexcept {
  return std::chrono::steady_clock::now() - origin_;
}

Timers::Id AsioTimers::start(std::chrono::nanoseconds after, std::function<void()> fire) {
  const Id id = next_++;
  auto timer = std::make_unique<asio::steady_timer>(executor_);
  timer->expires_after(after);
  // Asio frees a wait's own memory before it calls the handler, so the
  // handler may destroy its timer.
  timer->async_wait([this, id, alive = alive_, fire = std::move(fire)](std::error_code error) {
    if (!*alive || error == asio::error::operation_aborted) return;
    // The expiry may already be queued when cancel() comes, and then no abort is reported; the
    // missing id stops the callback.
    if (timers_.erase(id) == 0) return;
    fire();
  });
  timers_.emplace(id, std::move(timer));
  return id;
}

void AsioTimers::cancel(Id id) {
  // Destroying the timer cancels its wait; the handler then sees the abort.
  timers_.erase(id);
}

Timers::Id ManualTimers::start(std::chrono::nanoseconds after, std::function<void()> fire) {
  const Id id = next_++;
  const std::chrono::nanoseconds at = now_ + std::max(after, std::chrono::nanoseconds{0});
  // Timers due at the same moment fire in the order they were started, since ids grow.
  due_.emplace(std::make_pair(at, id), std::move(fire));
  moments_.emplace(id, at);
  return id;
}

void ManualTimers::cancel(Id id) {
  auto it = moments_.find(id);
  if (it == moments_.end()) return;
  due_.erase(std::make_pair(it->second, id));
  moments_.erase(it);
}

void ManualTimers::advance(std::chrono::nanoseconds by) {
  const std::chrono::nanoseconds end = now_ + by;
  while (!due_.empty() && due_.begin()->first.first <= end) {
    auto node = due_.extract(due_.begin());
    // The clock stands at each timer's own moment during its callback. A 4 s timer that restarts
    // itself fires at 4 and 8 in an advance of 10.
    now_ = node.key().first;
    moments_.erase(node.key().second);
    node.mapped()();
  }
  now_ = end;
}

bool ManualTimers::advance_to_next() {
  if (due_.empty()) return false;
  advance(due_.begin()->first.first - now_);
  return true;
}

}  // namespace kova::sip

namespace kova::sip {

std::optional<std::chrono::nanoseconds> ManualTimers::next_moment() const {
  if (due_.empty()) return std::nullopt;
  return due_.begin()->first.first;
}

}  // namespace kova::sip
