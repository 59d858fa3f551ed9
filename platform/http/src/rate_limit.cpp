/*
 * Each lane keeps the instants of its granted requests over a sliding window, plus an optional
 * penalty deadline, all guarded by one mutex. try_acquire records a slot or returns how long to
 * wait. release takes a slot back by the instant it was granted at, and penalize closes the lane
 * until a deadline.
 */
#include "kova/http/rate_limit.h"

#include <algorithm>

namespace kova::http {

std::optional<RateLimiter::Duration> RateLimiter::try_acquire(std::size_t lane, Instant now) {
  if (lane >= lanes_.size()) return Duration(kRateWindow);
  const std::lock_guard lock(mutex_);
  Lane& l = lanes_[lane];
  if (l.penalty_until) {
    if (now < *l.penalty_until) return *l.penalty_until - now;
    l.penalty_until.reset();
  }
  // A slot that lies after now (a reading of another clock) stops the expiry.
  while (!l.slots.empty() && l.slots.front() <= now && now - l.slots.front() >= kRateWindow) {
    l.slots.pop_front();
  }
  if (l.slots.size() >= kLaneCapacity[lane]) {
    const Duration age = l.slots.front() <= now ? now - l.slots.front() : Duration::zero();
    return Duration(kRateWindow) - age;
  }
  l.slots.push_back(now);
  return std::nullopt;
}

void RateLimiter::release(std::size_t lane, Instant at) {
  if (lane >= lanes_.size()) return;
  const std::lock_guard lock(mutex_);
  std::deque<Instant>& slots = lanes_[lane].slots;
  const auto newest = std::find(slots.rbegin(), slots.rend(), at);
  // base() of a reverse iterator points one element past its match, hence the std::next.
  if (newest != slots.rend()) slots.erase(std::next(newest).base());
}

void RateLimiter::penalize(std::size_t lane, Instant now, Duration duration) {
  if (lane >= lanes_.size()) return;
  const std::lock_guard lock(mutex_);
  Lane& l = lanes_[lane];
  const Instant deadline = now + duration;
  // A shorter penalty never cuts a longer one.
  if (!l.penalty_until || deadline > *l.penalty_until) l.penalty_until = deadline;
}

}  // namespace kova::http
