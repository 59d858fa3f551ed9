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

template <class T>
std::optional<CortexFailure> error_of(const m::VerificationResult<T>& result) {
  if (result) return std::nullopt;
  return result.error();
}

m::VerificationClock::time_point in(std::chrono::milliseconds d) {
  return m::VerificationClock::now() + d;
}

TEST(VerificationThread, StopFlagAndDeadlineBeforeAnyWork) {
  std::atomic<bool> stop{true};
  bool ran = false;
  const auto work = [&]() -> m::VerificationResult<int> {
    ran = true;
    return 1;
  };
  EXPECT_EQ(error_of(m::run_verification_job<int>(stop, in(1s), work)), CortexFailure::Cancelled);
  stop = false;
  EXPECT_EQ(error_of(m::run_verification_job<int>(stop, in(-1ms), work)),
            CortexFailure::DeadlinePassed);
  EXPECT_FALSE(ran);
  EXPECT_EQ(m::run_verification_job<int>(stop, in(5s), work).value_or(0), 1);
  EXPECT_TRUE(ran);
  EXPECT_EQ(error_of(m::run_verification_job<int>(stop, in(5s), []() -> m::VerificationResult<int> {
              return std::unexpected(CortexFailure::Untrusted);
            })),
            CortexFailure::Untrusted);
}

TEST(VerificationThread, BusyThreadLateJobsAndAThirdCaller) {
  const std::atomic<bool> stop{false};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> long_started{false};
  std::atomic<bool> queued_ran{false};
  // A long job whose caller gives up at its deadline; the job goes on.
  auto first = std::async(std::launch::async, [&] {
    return m::run_verification_job<int>(stop, in(50ms), [&]() -> m::VerificationResult<int> {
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
  std::this_thread::sleep_for(20ms);
  // A third caller finds the slot taken.
  EXPECT_EQ(error_of(m::run_verification_job<int>(stop, in(1s),
                                                  []() -> m::VerificationResult<int> { return 3; })),
            CortexFailure::Unavailable);
  EXPECT_EQ(error_of(first.get()), CortexFailure::DeadlinePassed);
  EXPECT_EQ(error_of(second.get()), CortexFailure::DeadlinePassed);
  release.set_value();
  // Once the waiting job has left the slot (it delivers without its work),
  // the thread takes jobs again.
  m::VerificationResult<int> fourth = std::unexpected(CortexFailure::Unavailable);
  for (int attempt = 0; attempt < 200 && error_of(fourth) == CortexFailure::Unavailable; ++attempt) {
    std::this_thread::sleep_for(5ms);
    fourth = m::run_verification_job<int>(stop, in(5s),
                                          []() -> m::VerificationResult<int> { return 4; });
  }
  EXPECT_EQ(fourth.value_or(0), 4);
  EXPECT_FALSE(queued_ran);
}

TEST(VerificationThread, AStopFlagSetWhileWaiting) {
  std::atomic<bool> stop{false};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto waiting = std::async(std::launch::async, [&] {
    return m::run_verification_job<int>(stop, in(10s), [released]() -> m::VerificationResult<int> {
      released.wait();
      return 1;
    });
  });
  std::this_thread::sleep_for(20ms);
  stop = true;
  EXPECT_EQ(error_of(waiting.get()), CortexFailure::Cancelled);
  release.set_value();
}

}  // namespace verification_test
