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

template <class T>
[[nodiscard]] VerificationResult<T> run_verification_job(
    const std::atomic<bool>& stop, VerificationClock::time_point deadline,
    std::function<VerificationResult<T>()> work) {
  using cortex::CortexFailure;
  if (stop.load(std::memory_order_acquire)) return std::unexpected(CortexFailure::Cancelled);
  if (VerificationClock::now() >= deadline) return std::unexpected(CortexFailure::DeadlinePassed);
  struct Channel {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<VerificationResult<T>> result;
    bool dropped = false;
  };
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
  std::unique_lock lock(channel->mutex);
  for (;;) {
    if (channel->result) return std::move(*channel->result);
    if (channel->dropped) return std::unexpected(CortexFailure::Unavailable);
    if (stop.load(std::memory_order_acquire)) return std::unexpected(CortexFailure::Cancelled);
    const auto now = VerificationClock::now();
    if (now >= deadline) return std::unexpected(CortexFailure::DeadlinePassed);
    channel->ready.wait_for(lock, std::min<VerificationClock::duration>(
                                      std::chrono::milliseconds(5), deadline - now));
  }
}

}  // namespace kova::models
