#include "code_worker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "kova/brain/brain_settings.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/node_runtime/spawn_named.h"
#include "kova/os/agent/registry.h"
#include "kova/os/keychain.h"

namespace kova::node_host {
namespace {

// What the queue workers wait on: a change that may have made a task
// claimable (a code job ran, a task ended and freed its slot or workspace)
// or the stop.
class QueueSignal {
 public:
  void changed() {
    {
      const std::lock_guard lock(mutex_);
      ++generation_;
    }
    wake_.notify_all();
  }
  void stop() {
    {
      const std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    wake_.notify_all();
  }
  [[nodiscard]] std::uint64_t generation() {
    const std::lock_guard lock(mutex_);
    return generation_;
  }
  // Waits for a change after `seen` or the stop; false at the stop.
  bool wait_after(std::uint64_t seen) {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return stopped_ || generation_ != seen; });
    return !stopped_;
  }
  // As wait_after, but for `at_most` only.
  bool wait_after_for(std::uint64_t seen, std::chrono::milliseconds at_most) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, at_most, [&] { return stopped_ || generation_ != seen; });
    return !stopped_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::uint64_t generation_ = 0;
  bool stopped_ = false;
};

constexpr std::chrono::milliseconds kQueueRetryPause{100};

}  // namespace

void run_code_worker(CodeWorkerInputs inputs) {
  CodeLane& lane = *inputs.lane;
  if (!lane.recover()) return;

  QueueSignal signal;
  const std::atomic<bool>* cancel = inputs.cancel.get();
  const auto cancelled = [cancel] {
    return cancel != nullptr && cancel->load(std::memory_order_acquire);
  };
  std::vector<std::jthread> queue_workers;
  queue_workers.reserve(kCodeQueueWorkers);
  for (std::size_t i = 0; i < kCodeQueueWorkers; ++i) {
    try {
      // Each worker looks at the queue once at the start and again after
      // every change that may have made a task claimable; the generation is
      // read before the look, so a change during it is not missed.
      queue_workers.emplace_back([&lane, &signal, &cancelled] {
        for (;;) {
          const std::uint64_t seen = signal.generation();
          if (cancelled()) break;
          const QueueLook look = lane.work_one();
          if (look == QueueLook::Ran) {
            signal.changed();  // its slot and workspace are free again
            continue;
          }
          // A failed look may succeed later without any change here (a
          // store busy for a moment), so it is not left to wait for one.
          const bool going = look == QueueLook::Failed
                                 ? signal.wait_after_for(seen, kQueueRetryPause)
                                 : signal.wait_after(seen);
          if (!going) break;
        }
      });
    } catch (const std::system_error&) {
      // The queue moves with the workers that did start.
    }
  }

  for (;;) {
    auto job = inputs.jobs.recv_until(std::chrono::steady_clock::time_point::max());
    if (!job) break;
    std::optional<JobResult> result;
    if (worker_for(*job) == Worker::Code) result = lane.run_code_job(*job);
    if (!result) result = lane.unsupported(*job);
    // A code job may have queued, decided or reordered a task.
    signal.changed();
    if (inputs.results.send_until(std::move(*result),
                                  std::chrono::steady_clock::time_point::max()) !=
        node_runtime::SendResult::Sent) {
      break;
    }
  }

  signal.stop();
  queue_workers.clear();  // joins each after its current step
}

std::expected<CodeWorkerStart, std::error_code> start_code_worker(
    CodeWorkerInputs inputs, const std::filesystem::path& data_dir) {
  {
    const std::unique_ptr<os::Keychain> keychain = os::secret_service_keychain();
    brain::BrainSettingsStore::load(data_dir, *keychain, brain::build_cloud_service())->install();
  }
  (void)os::agent::AgentRunRegistry::global().open_admission();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  inputs.cancel = cancel;
  auto thread = node_runtime::spawn_named(
      "kova-scene-code", [in = std::move(inputs)]() mutable { run_code_worker(std::move(in)); });
  if (!thread) return std::unexpected(thread.error());
  return CodeWorkerStart{.thread = *std::move(thread), .cancel = std::move(cancel)};
}

}  // namespace kova::node_host
