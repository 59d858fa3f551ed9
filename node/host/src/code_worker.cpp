#include "code_worker.h"

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "kova/node_host/scene_jobs.h"

namespace kova::node_host {
namespace {

class UnservedCodeLane final : public CodeLane {
 public:
  bool recover() override { return true; }
  bool work_one() override { return false; }
  std::optional<JobResult> run_code_job(const SceneJob&) override { return std::nullopt; }
  JobResult unsupported(const SceneJob& job) override { return unsupported_code_request(job); }
};

}  // namespace

JobResult unsupported_code_request(const SceneJob& job) {
  std::shared_ptr<CodeJob> code;
  if (const auto* asked = std::get_if<scene_jobs::Code>(&job.v)) code = asked->job;
  if (code) code->refuse(DesktopFailure{DesktopFailureKind::InvalidInput});
  return JobResult{job_results::Code{.key = job.key, .job = std::move(code)}};
}

std::shared_ptr<CodeLane> unserved_code_lane() {
  return std::make_shared<UnservedCodeLane>();
}

void run_code_worker(CodeWorkerInputs inputs) {
  CodeLane& lane = *inputs.lane;
  if (!lane.recover()) return;

  std::atomic<bool> stop{false};
  const std::atomic<bool>* cancel = inputs.cancel.get();
  const auto stopping = [&stop, cancel] {
    return stop.load(std::memory_order_acquire) ||
           (cancel != nullptr && cancel->load(std::memory_order_acquire));
  };
  std::vector<std::jthread> queue_workers;
  queue_workers.reserve(kCodeQueueWorkers);
  for (std::size_t i = 0; i < kCodeQueueWorkers; ++i) {
    try {
      queue_workers.emplace_back([&lane, &stopping] {
        while (!stopping()) {
          if (!lane.work_one()) std::this_thread::sleep_for(kCodeQueueIdle);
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
    if (inputs.results.send_until(std::move(*result),
                                  std::chrono::steady_clock::time_point::max()) !=
        node_runtime::SendResult::Sent) {
      break;
    }
  }

  stop.store(true, std::memory_order_release);
  queue_workers.clear();  // joins each after its current step
}

}  // namespace kova::node_host
