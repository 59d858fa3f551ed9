// The outbound rate limiter of a generation gateway: three lanes, each a
// sliding 60-second window of admitted requests plus an optional penalty
// deadline after the provider answered 429.
//
//   const auto now = std::chrono::steady_clock::now();
//   if (auto wait = limiter.try_acquire(1, now)) return RateLimited;
//   auto answer = send();
//   if (!answer) limiter.release(1, now);            // never reached the provider
//   else if (answer->status == 429) limiter.penalize(1, now, kRatePenalty);
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace kova::http {

inline constexpr std::chrono::seconds kRateWindow{60};
inline constexpr std::chrono::seconds kRatePenalty{60};
// Lanes 0 and 1 admit 18 requests per window, lane 2 one.
inline constexpr std::array<std::size_t, 3> kLaneCapacity{18, 18, 1};

class RateLimiter {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::nanoseconds;

  // Takes a slot of `lane` at `now`: none when taken, else how long to wait.
  // A lane number above 2 is always refused with a full window.
  [[nodiscard]] std::optional<Duration> try_acquire(std::size_t lane, Instant now);
  // Gives back the newest slot recorded at exactly `at`; nothing when none.
  void release(std::size_t lane, Instant at);
  // Closes the lane until now + `duration`, unless it is closed for longer.
  void penalize(std::size_t lane, Instant now, Duration duration);

 private:
  struct Lane {
    std::deque<Instant> slots;  // oldest at the front
    std::optional<Instant> penalty_until;
  };
  std::mutex mutex_;
  std::array<Lane, 3> lanes_;
};

}  // namespace kova::http
