// The verification thread: one process-wide thread that runs the cortex
// client's checks (reading bundle files, verifying signatures, writing the
// floors file) one at a time, while each caller waits in steps of at most
// 5 ms and gives up as soon as its stop flag is set or its deadline passes.
// A caller that gives up does not cancel its job; the job runs to its end
// and its result is dropped.
//
//   auto admitted = run_verification_job<AdmittedCortex>(stop, deadline, [&] {
//     return cortex::admission_job(folder, trust);
//   });
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "kova/models/cortex_admission.h"

namespace kova::models {

using VerificationClock = std::chrono::steady_clock;

namespace detail {
// Offers a job to the thread's single waiting slot (starting the thread on
// first use); false when the slot is taken or the thread cannot run.
[[nodiscard]] bool offer_verification_job(std::function<void()> job);
}  // namespace detail

template <class T>
using VerificationResult = std::expected<T, cortex::CortexFailure>;

namespace detail {
// A job's result channel: one result, or dropped when the job went without
// delivering.
template <class T>
struct VerificationChannel {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<VerificationResult<T>> result;
  bool dropped = false;
};

// The caller's wait for its job. The stop flag and the deadline are looked
// at before each wait, so a result that came while the caller was not
// waiting does not outrun a stop or a passed deadline.
template <class T>
[[nodiscard]] VerificationResult<T> await_verification_result(
    VerificationChannel<T>& channel, const std::atomic<bool>& stop,
    VerificationClock::time_point deadline) {
  using cortex::CortexFailure;
  std::unique_lock lock(channel.mutex);
  for (;;) {
    if (stop.load(std::memory_order_acquire)) return std::unexpected(CortexFailure::Cancelled);
    const auto now = VerificationClock::now();
    if (now >= deadline) return std::unexpected(CortexFailure::DeadlinePassed);
    const bool settled = channel.ready.wait_for(
        lock, std::min<VerificationClock::duration>(std::chrono::milliseconds(5), deadline - now),
        [&] { return channel.result.has_value() || channel.dropped; });
    if (!settled) continue;
    if (channel.result) return std::move(*channel.result);
    return std::unexpected(CortexFailure::Unavailable);
  }
}
}  // namespace detail

template <class T>
[[nodiscard]] VerificationResult<T> run_verification_job(
    const std::atomic<bool>& stop, VerificationClock::time_point deadline,
    std::function<VerificationResult<T>()> work) {
  using cortex::CortexFailure;
  if (stop.load(std::memory_order_acquire)) return std::unexpected(CortexFailure::Cancelled);
  if (VerificationClock::now() >= deadline) return std::unexpected(CortexFailure::DeadlinePassed);
  using Channel = detail::VerificationChannel<T>;
  auto channel = std::make_shared<Channel>();
  const auto deliver = [channel](VerificationResult<T> result) {
    const std::lock_guard lock(channel->mutex);
    channel->result = std::move(result);
    channel->ready.notify_all();
  };
  struct DropGuard {
    std::shared_ptr<Channel> channel;
    ~DropGuard() {
      if (!channel) return;
      const std::lock_guard lock(channel->mutex);
      channel->dropped = true;
      channel->ready.notify_all();
    }
  };
  // Marks the channel dropped when the job goes without delivering.
  auto guard = std::make_shared<DropGuard>();
  guard->channel = channel;
  const bool queued = detail::offer_verification_job(
      [guard, deliver, deadline, work = std::move(work)]() mutable {
        if (VerificationClock::now() >= deadline) {
          deliver(std::unexpected(CortexFailure::DeadlinePassed));
        } else {
          deliver(work());
        }
        guard.reset();
      });
  if (!queued) return std::unexpected(CortexFailure::Unavailable);
  guard.reset();
  return detail::await_verification_result(*channel, stop, deadline);
}

}  // namespace kova::models
