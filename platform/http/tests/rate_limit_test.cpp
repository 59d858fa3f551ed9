#include "kova/http/rate_limit.h"

#include <gtest/gtest.h>

namespace kova::http {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using Wait = std::optional<RateLimiter::Duration>;

const RateLimiter::Instant t0 = RateLimiter::Instant() + std::chrono::hours(1000);

TEST(RateLimiter, SlidingWindowPerLane) {
  RateLimiter limiter;
  // Lane 2: one slot per window.
  EXPECT_EQ(limiter.try_acquire(2, t0), std::nullopt);
  EXPECT_EQ(limiter.try_acquire(2, t0 + seconds(59)), Wait(seconds(1)));
  EXPECT_EQ(limiter.try_acquire(2, t0 + seconds(59) + nanoseconds(1)),
            Wait(seconds(1) - nanoseconds(1)));
  EXPECT_EQ(limiter.try_acquire(2, t0 + seconds(60)), std::nullopt);  // the first slot expired
  EXPECT_EQ(limiter.try_acquire(2, t0 + seconds(61)), Wait(seconds(59)));

  // Lane 1: 18 within a minute; the 19th waits for the first to age out.
  for (int i = 0; i < 18; ++i) {
    EXPECT_EQ(limiter.try_acquire(1, t0 + seconds(i)), std::nullopt) << i;
  }
  EXPECT_EQ(limiter.try_acquire(1, t0 + seconds(30) + milliseconds(250)),
            Wait(seconds(29) + milliseconds(750)));
  // Lanes are independent.
  EXPECT_EQ(limiter.try_acquire(0, t0), std::nullopt);
  EXPECT_EQ(limiter.try_acquire(3, t0), Wait(seconds(60)));
}

TEST(RateLimiter, PenaltyClosesTheLaneUntilItsDeadline) {
  RateLimiter limiter;
  EXPECT_EQ(limiter.try_acquire(2, t0), std::nullopt);
  limiter.penalize(2, t0, seconds(60));
  EXPECT_EQ(limiter.try_acquire(2, t0 + seconds(10)), Wait(seconds(50)));
  limiter.penalize(2, t0 + seconds(10), seconds(20));  // earlier deadline: ignored
  EXPECT_EQ(limiter.try_acquire(2, t0 + seconds(40)), Wait(seconds(20)));
  limiter.penalize(2, t0 + seconds(40), seconds(60));  // later deadline: extends
  EXPECT_EQ(limiter.try_acquire(2, t0 + seconds(60)), Wait(seconds(40)));
  // At the deadline the penalty clears and the window decides.
  EXPECT_EQ(limiter.try_acquire(2, t0 + seconds(100)), std::nullopt);

  // A penalty ending while a slot younger than the window is held.
  RateLimiter other;
  EXPECT_EQ(other.try_acquire(2, t0), std::nullopt);
  other.penalize(2, t0, seconds(30));
  EXPECT_EQ(other.try_acquire(2, t0 + seconds(30)), Wait(seconds(30)));
}

TEST(RateLimiter, ReleaseGivesBackOneMatchingSlot) {
  RateLimiter limiter;
  // Not held: nothing changes.
  EXPECT_EQ(limiter.try_acquire(2, t0), std::nullopt);
  limiter.release(2, t0 + seconds(1));
  EXPECT_EQ(limiter.try_acquire(2, t0 + seconds(2)), Wait(seconds(58)));
  // After a refused try_acquire, releasing that instant changes nothing.
  limiter.release(2, t0 + seconds(2));
  EXPECT_EQ(limiter.try_acquire(2, t0 + seconds(3)), Wait(seconds(57)));
  // Releasing the recorded instant frees the slot; the penalty is untouched.
  limiter.penalize(2, t0, seconds(5));
  limiter.release(2, t0);
  EXPECT_EQ(limiter.try_acquire(2, t0 + seconds(4)), Wait(seconds(1)));
  EXPECT_EQ(limiter.try_acquire(2, t0 + seconds(5)), std::nullopt);

  // Two slots with one instant: release removes one.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(limiter.try_acquire(0, t0 + seconds(i)), std::nullopt);
  EXPECT_EQ(limiter.try_acquire(0, t0 + seconds(20)), std::nullopt);
  EXPECT_EQ(limiter.try_acquire(0, t0 + seconds(20)), std::nullopt);
  EXPECT_EQ(limiter.try_acquire(0, t0 + seconds(21)), Wait(seconds(39)));
  limiter.release(0, t0 + seconds(20));
  EXPECT_EQ(limiter.try_acquire(0, t0 + seconds(22)), std::nullopt);
  EXPECT_EQ(limiter.try_acquire(0, t0 + seconds(23)), Wait(seconds(37)));
}

TEST(RateLimiter, AnInstantBeforeTheOldestSlotExpiresNothing) {
  RateLimiter limiter;
  EXPECT_EQ(limiter.try_acquire(2, t0 + seconds(100)), std::nullopt);
  // Earlier than the slot: the slot does not expire, and a full lane waits 60 s.
  EXPECT_EQ(limiter.try_acquire(2, t0), Wait(seconds(60)));
  EXPECT_EQ(limiter.try_acquire(2, t0 + seconds(100) - nanoseconds(1)), Wait(seconds(60)));
  EXPECT_EQ(limiter.try_acquire(2, t0 + seconds(160)), std::nullopt);
}

}  // namespace
}  // namespace kova::http
