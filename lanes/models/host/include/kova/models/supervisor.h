// The watchdog of one job on a model runtime: it starts the runtime, polls
// it without blocking at each step, and ends the job at the first of a
// deadline, a memory, CPU or reply-size limit, the time budget, the
// runtime's loss, its reply, or the caller's cancel.
//
//   RuntimeSupervisor<Reply> supervisor(std::make_unique<RequestRuntime>(...));
//   if (!supervisor.submit(job, now_ms)) return unavailable;
//   for (;;) for (auto& event : supervisor.step(now_ms())) ...   // every 5 ms
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace kova::models {

using JobId = std::array<std::uint8_t, 16>;

struct SupervisedJob {
  std::uint64_t memory_limit_bytes = 0;
  std::uint64_t cpu_limit_ms = 0;
  std::uint64_t budget_ms = 0;
  std::uint32_t reply_limit_bytes = 0;
  JobId job_id{};
  JobId cancel_id{};
  std::uint64_t valid_from_ms = 0;
  std::uint64_t deadline_ms = 0;
};

// What the runtime has consumed so far; reply_bytes is 0 before a reply and
// the largest value when it cannot be measured.
struct RuntimeUsage {
  std::uint64_t peak_rss_bytes = 0;
  std::uint64_t cpu_ms = 0;
  std::uint32_t reply_bytes = 0;
};

enum class RuntimeLoss : std::uint8_t {
  Recoverable,  // the runtime's process is gone
  Final,        // its reply channel has ended
};

template <class Reply>
struct RuntimeReady {
  Reply reply;
  RuntimeUsage usage;
};
struct RuntimePending {
  RuntimeUsage usage;
};
struct RuntimeFailed {
  RuntimeLoss loss = RuntimeLoss::Final;
  RuntimeUsage usage;
};
template <class Reply>
using RuntimePoll = std::variant<RuntimeReady<Reply>, RuntimePending, RuntimeFailed>;

// The values callers map.
enum class SupervisorFailure : std::uint8_t {
  StartFailed = 0,
  DeadlinePassed = 3,
  MemoryLimit = 5,
  CpuLimit = 6,
  BudgetExceeded = 7,
  ReplyTooLarge = 8,
  RuntimeClosed = 10,
  RuntimeLost = 11,
};

// What a runtime's start answers.
inline constexpr std::uint8_t kRuntimeStartRefused = 0;  // the runtime did not take it
inline constexpr std::uint8_t kRuntimeStartNothing = 3;  // there was nothing to send
inline constexpr std::uint8_t kRuntimeStartSent = 4;     // the request was handed over

template <class Reply>
class ModelRuntime {
 public:
  virtual ~ModelRuntime() = default;
  // Hands over the request: kRuntimeStartSent, or why it was not.
  [[nodiscard]] virtual std::uint8_t start() = 0;
  // Never blocks.
  [[nodiscard]] virtual RuntimePoll<Reply> poll() = 0;
  virtual void stop() = 0;
};

template <class Reply>
struct SupervisorEvent {
  enum class Kind : std::uint8_t { Completed, Failed, Cancelled };
  Kind kind = Kind::Failed;
  std::optional<Reply> reply;                                  // Completed
  SupervisorFailure failure = SupervisorFailure::StartFailed;  // Failed
  JobId job_id{};
  JobId cancel_id{};  // Cancelled
};

// One job at a time, never restarted. Used by one thread.
template <class Reply>
class RuntimeSupervisor {
 public:
  using Event = SupervisorEvent<Reply>;

  explicit RuntimeSupervisor(std::unique_ptr<ModelRuntime<Reply>> runtime)
      : runtime_(std::move(runtime)) {}

  [[nodiscard]] std::expected<void, SupervisorFailure> submit(const SupervisedJob& job,
                                                              std::uint64_t /*now_ms*/) {
    if (job_) return std::unexpected(SupervisorFailure::StartFailed);
    if (runtime_->start() != kRuntimeStartSent)
      return std::unexpected(SupervisorFailure::StartFailed);
    job_ = job;
    return {};
  }

  [[nodiscard]] std::vector<Event> step(std::uint64_t now_ms) {
    if (!job_) return {};
    const SupervisedJob job = *job_;
    if (now_ms >= job.deadline_ms) {
      runtime_->stop();
      return finish(failed(SupervisorFailure::DeadlinePassed));
    }
    RuntimePoll<Reply> polled = runtime_->poll();
    if (auto* ready = std::get_if<RuntimeReady<Reply>>(&polled)) {
      if (const auto over = over_limit(ready->usage, now_ms)) {
        runtime_->stop();
        return finish(failed(*over));
      }
      Event done;
      done.kind = Event::Kind::Completed;
      done.reply = std::move(ready->reply);
      done.job_id = job.job_id;
      return finish(std::move(done));
    }
    if (const auto* pending = std::get_if<RuntimePending>(&polled)) {
      if (const auto over = over_limit(pending->usage, now_ms)) {
        runtime_->stop();
        return finish(failed(*over));
      }
      return {};
    }
    const auto& lost = std::get<RuntimeFailed>(polled);
    if (const auto over = over_limit(lost.usage, now_ms)) return finish(failed(*over));
    return finish(failed(lost.loss == RuntimeLoss::Recoverable ? SupervisorFailure::RuntimeLost
                                                               : SupervisorFailure::RuntimeClosed));
  }

  [[nodiscard]] std::vector<Event> cancel(const JobId& cancel_id, std::uint64_t /*now_ms*/) {
    if (!job_ || job_->cancel_id != cancel_id) return {};
    runtime_->stop();
    Event cancelled;
    cancelled.kind = Event::Kind::Cancelled;
    cancelled.job_id = job_->job_id;
    cancelled.cancel_id = job_->cancel_id;
    return finish(std::move(cancelled));
  }

  [[nodiscard]] bool running() const noexcept { return job_.has_value(); }

 private:
  // The first limit crossed, each strictly.
  std::optional<SupervisorFailure> over_limit(const RuntimeUsage& usage,
                                              std::uint64_t now_ms) const {
    if (usage.peak_rss_bytes > job_->memory_limit_bytes) return SupervisorFailure::MemoryLimit;
    if (usage.cpu_ms > job_->cpu_limit_ms) return SupervisorFailure::CpuLimit;
    if (usage.reply_bytes > job_->reply_limit_bytes) return SupervisorFailure::ReplyTooLarge;
    const std::uint64_t elapsed = now_ms > job_->valid_from_ms ? now_ms - job_->valid_from_ms : 0;
    if (elapsed > job_->budget_ms) return SupervisorFailure::BudgetExceeded;
    return std::nullopt;
  }
  Event failed(SupervisorFailure failure) const {
    Event out;
    out.kind = Event::Kind::Failed;
    out.failure = failure;
    out.job_id = job_->job_id;
    return out;
  }
  std::vector<Event> finish(Event event) {
    job_.reset();
    std::vector<Event> out;
    out.push_back(std::move(event));
    return out;
  }

  std::unique_ptr<ModelRuntime<Reply>> runtime_;
  std::optional<SupervisedJob> job_;
};

}  // namespace kova::models
