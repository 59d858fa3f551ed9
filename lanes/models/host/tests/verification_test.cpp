// The verification thread and its bounded jobs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "kova/models/verification.h"

namespace verification_test {

namespace m = kova::models;
using kova::models::cortex::CortexFailure;
using namespace std::chrono_literals;

// Turns success into an empty optional, so one EXPECT_EQ against a failure code also fails when
// the job unexpectedly succeeds.
template <class T>
std::optional<CortexFailure> error_of(const m::VerificationResult<T>& result) {
  if (result) return std::nullopt;
  return result.error();
}

// The deadline counts from the moment of this call, so each use gets a fresh one; a negative `d`,
// such as -1ms, gives a deadline that has already passed.
m::VerificationClock::time_point in(std::chrono::milliseconds d) {
  return m::VerificationClock::now() + d;
}

TEST(VerificationThread, StopFlagAndDeadlineBeforeAnyWork) {
  std::atomic<bool> stop{true};
  bool ran = false;
  // Records through `ran` that it was executed, which lets the test tell a refusal before the work
  // from a failure after it.
  const auto work = [&]() -> m::VerificationResult<int> {
    ran = true;
    return 1;
  };
  // The deadline is a full second away, so only the stop flag can explain Cancelled.
  EXPECT_EQ(error_of(m::run_verification_job<int>(stop, in(1s), work)), CortexFailure::Cancelled);
  // Cleared so that the past deadline is the only reason left to refuse the next job.
  stop = false;
  EXPECT_EQ(error_of(m::run_verification_job<int>(stop, in(-1ms), work)),
            CortexFailure::DeadlinePassed);
  // Has to stand before the next call, which does run `work` and sets `ran`.
  EXPECT_FALSE(ran);
  EXPECT_EQ(m::run_verification_job<int>(stop, in(5s), work).value_or(0), 1);
  EXPECT_TRUE(ran);
  // A failure returned by the job itself reaches the caller unchanged: the flag is clear and the
  // deadline far off, so neither can be its source.
  EXPECT_EQ(error_of(m::run_verification_job<int>(stop, in(5s), []() -> m::VerificationResult<int> {
              return std::unexpected(CortexFailure::Untrusted);
            })),
            CortexFailure::Untrusted);
}

TEST(VerificationThread, BusyThreadLateJobsAndAThirdCaller) {
  const std::atomic<bool> stop{false};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Atomic because the job sets it while the test polls it.
  std::atomic<bool> long_started{false};
  std::atomic<bool> queued_ran{false};
  // A long job whose caller gives up at its deadline; the job goes on.
  auto first = std::async(std::launch::async, [&] {
    // The job uses the test's locals by reference and is still blocked after its caller has left
    // at 50 ms, so those locals must outlive it.
    return m::run_verification_job<int>(stop, in(50ms), [&]() -> m::VerificationResult<int> {
      // The test waits for this before it submits the second job, so the long job is sure to be
      // the one that occupies the thread.
      long_started = true;
      released.wait();
      return 1;
    });
  });
  while (!long_started) std::this_thread::sleep_for(1ms);
  // A second job waits in the slot; its deadline passes before it starts.
  auto second = std::async(std::launch::async, [&] {
    return m::run_verification_job<int>(stop, in(100ms), [&]() -> m::VerificationResult<int> {
      queued_ran = true;
      return 2;
    });
  });
  // Gives the second caller time to put its job in the slot, while staying well inside that job's
  // 100 ms deadline.
  std::this_thread::sleep_for(20ms);
  // A third caller finds the slot taken.
  EXPECT_EQ(error_of(m::run_verification_job<int>(stop, in(1s),
                                                  []() -> m::VerificationResult<int> { return 3; })),
            CortexFailure::Unavailable);
  // Both callers are collected before the release. The long job cannot have returned its 1 by
  // then, and the queued job is already past its deadline when the thread reaches it.
  EXPECT_EQ(error_of(first.get()), CortexFailure::DeadlinePassed);
  EXPECT_EQ(error_of(second.get()), CortexFailure::DeadlinePassed);
  release.set_value();
  // Once the waiting job has left the slot (it delivers without its work),
  // the thread takes jobs again.
  m::VerificationResult<int> fourth = std::unexpected(CortexFailure::Unavailable);
  // Retries only while the slot is still taken; any other answer ends the loop. With at least 5 ms
  // slept per attempt, 200 attempts allow at least one second for the slot to clear.
  for (int attempt = 0; attempt < 200 && error_of(fourth) == CortexFailure::Unavailable; ++attempt) {
    std::this_thread::sleep_for(5ms);
    fourth = m::run_verification_job<int>(stop, in(5s),
                                          []() -> m::VerificationResult<int> { return 4; });
  }
  EXPECT_EQ(fourth.value_or(0), 4);
  // Checked last, once the thread has answered a later job and so has already dealt with the
  // queued one.
  EXPECT_FALSE(queued_ran);
}

TEST(VerificationThread, AStopFlagSetWhileWaiting) {
  std::atomic<bool> stop{false};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto waiting = std::async(std::launch::async, [&] {
    // `released` is captured by value: the job may still be waking up when the test returns, so it
    // needs its own handle and must not refer to the test's locals.
    return m::run_verification_job<int>(stop, in(10s), [released]() -> m::VerificationResult<int> {
      released.wait();
      return 1;
    });
  });
  // Lets the caller start waiting first, so that the flag is normally raised during the wait and
  // not before it.
  std::this_thread::sleep_for(20ms);
  stop = true;
  // Collected before the release, so the job cannot have produced its 1, and the 10 s deadline is
  // too far off to be the cause.
  EXPECT_EQ(error_of(waiting.get()), CortexFailure::Cancelled);
  release.set_value();
}

// What the caller answers when it comes to wait on a channel in a given
// state: the stop flag and the deadline are looked at before the channel.
TEST(VerificationThread, StopAndDeadlineComeBeforeAResultInTheChannel) {
  enum class Held { Nothing, Result, Dropped };
  struct Case {
    const char* name;
    Held held;
    bool stop;
    // Relative; it becomes a point in time only when the row is run, so earlier rows do not use up
    // a later row's time.
    std::chrono::milliseconds deadline;
    std::optional<CortexFailure> failure;  // none: the result 7
  };
  const Case cases[] = {
      {"a result", Held::Result, false, 5s, std::nullopt},
      {"a result with the stop flag set", Held::Result, true, 5s, CortexFailure::Cancelled},
      {"a result after the deadline", Held::Result, false, -1ms, CortexFailure::DeadlinePassed},
      {"a result, stopped and late", Held::Result, true, -1ms, CortexFailure::Cancelled},
      {"a dropped job", Held::Dropped, false, 5s, CortexFailure::Unavailable},
      {"a dropped job with the stop flag set", Held::Dropped, true, 5s, CortexFailure::Cancelled},
      {"nothing until the deadline", Held::Nothing, false, 20ms, CortexFailure::DeadlinePassed},
  };
  for (const Case& c : cases) {
    // A new channel for each row, filled before the wait and touched by no other thread, so the
    // answer depends on the order of the checks and not on timing.
    m::detail::VerificationChannel<int> channel;
    if (c.held == Held::Result) channel.result = 7;
    if (c.held == Held::Dropped) channel.dropped = true;
    const std::atomic<bool> stop{c.stop};
    // The row that is stopped and late holds a 7 and a deadline of -1ms, yet expects Cancelled:
    // the flag outranks the deadline, and the deadline outranks the result.
    const auto answer = m::detail::await_verification_result(channel, stop, in(c.deadline));
    EXPECT_EQ(error_of(answer), c.failure) << c.name;
    if (!c.failure) {
      EXPECT_EQ(answer.value_or(0), 7) << c.name;
    }
  }
}

}  // namespace verification_test
