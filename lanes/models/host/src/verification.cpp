#include "kova/models/verification.h"

#include <thread>

namespace kova::models::detail {
namespace {

// The one slot between the callers and the thread.
struct VerificationQueue {
  std::mutex mutex;
  std::condition_variable filled;
  std::optional<std::function<void()>> slot;
  bool running = false;
};

VerificationQueue& verification_queue() {
  static VerificationQueue* queue = [] {
    auto* made = new VerificationQueue();  // lives as long as the process
    try {
      std::thread([made] {
        for (;;) {
          std::function<void()> job;
          {
            std::unique_lock lock(made->mutex);
            made->filled.wait(lock, [made] { return made->slot.has_value(); });
            job = std::move(*made->slot);
            made->slot.reset();
          }
          job();
        }
      }).detach();
      made->running = true;
    } catch (const std::system_error&) {
      // No thread: every caller is refused.
    }
    return made;
  }();
  return *queue;
}

}  // namespace

bool offer_verification_job(std::function<void()> job) {
  VerificationQueue& queue = verification_queue();
  const std::lock_guard lock(queue.mutex);
  if (!queue.running || queue.slot) return false;
  queue.slot = std::move(job);
  queue.filled.notify_one();
  return true;
}

}  // namespace kova::models::detail
