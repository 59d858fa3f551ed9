// The cortex worker client: one outside worker program (`kova-model-host`)
// that it starts after admitting the cortex bundle, checks against the
// admitted model, and then feeds one request at a time under a deadline,
// limits on the worker's memory, CPU time and reply size, and the caller's
// stop flag. A request that fails kills the worker; the caller then drops
// the client (which kills and reaps a worker that still runs) and starts a
// new one.
//
//   auto client = cortex::Client::start_before(paths, stop, deadline);
//   if (!client) return client.error();
//   auto reply = (*client)->request_before(std::move(request), stop, deadline);
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "kova/models/cortex_admission.h"
#include "kova/models/supervisor.h"
#include "kova/models/worker_pipes.h"

namespace kova::models::cortex {

using Clock = std::chrono::steady_clock;

// A process's resident memory and accumulated CPU time.
struct ProcessUsage {
  std::uint64_t rss_bytes = 0;
  std::uint64_t cpu_ms = 0;
};

class UsageSampler {
 public:
  virtual ~UsageSampler() = default;
  // None when the process no longer exists.
  [[nodiscard]] virtual std::optional<ProcessUsage> sample(pid_t pid) = 0;
};

// /proc/<pid>/statm (resident pages) and /proc/<pid>/stat (user and system
// clock ticks); a zombie counts as gone.
class ProcSampler final : public UsageSampler {
 public:
  [[nodiscard]] std::optional<ProcessUsage> sample(pid_t pid) override;
};

inline constexpr std::uint64_t kWorkerMemoryLimit = 536'870'912;
inline constexpr std::uint64_t kRequestCpuLimitMs = 8'000;
inline constexpr std::uint64_t kRequestBudgetLimitMs = 4'000;
inline constexpr std::uint32_t kReplyLimit = 524'288;

// The budget of a request with `left` until its deadline: whole
// milliseconds, at most 4000.
[[nodiscard]] std::uint64_t request_budget_ms(Clock::duration left) noexcept;

struct WorkerPaths {
  std::filesystem::path program;
  std::filesystem::path bundle;
  std::filesystem::path trust_file;
  std::filesystem::path floors_file;
};

// What a request has used so far: the worker's peak resident memory and
// its CPU time since the request began, and the byte length of the last
// reply as compact JSON (-1 when that length cannot be told).
struct WorkerUsage {
  std::uint64_t peak_rss_bytes = 0;
  std::uint64_t cpu_ms = 0;
  std::int32_t last_reply_bytes = 0;
};

class Client {
 public:
  // Admits the bundle, starts the worker ("--cortex-worker", the bundle,
  // the trust file; a bare environment), waits for a Ready that matches the
  // admitted model and records the bundle's version floor.
  [[nodiscard]] static std::expected<std::unique_ptr<Client>, CortexFailure> start_before(
      const WorkerPaths& paths, const std::atomic<bool>& stop, Clock::time_point deadline,
      std::unique_ptr<UsageSampler> sampler = std::make_unique<ProcSampler>());

  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  // The bundle on disk still carries the admitted manifest (4 s).
  [[nodiscard]] std::expected<void, CortexFailure> authorized();
  // One request and its reply.
  [[nodiscard]] std::expected<contracts::cortex::WorkerReply, CortexFailure> request_before(
      contracts::cortex::WorkerRequest request, const std::atomic<bool>& stop,
      Clock::time_point deadline);
  // Kills and reaps the worker; again, nothing.
  void stop();

  [[nodiscard]] const AdmittedCortex& admitted() const noexcept { return admitted_; }
  [[nodiscard]] pid_t worker_pid() const noexcept { return pid_; }

  // What a runtime poll needs; used by the request runtime. The sample
  // fills the memory and the CPU time; the runtime notes each reply's
  // length.
  [[nodiscard]] bool sample_usage(WorkerUsage& usage);
  void note_reply_bytes(std::int32_t bytes) noexcept { usage_.last_reply_bytes = bytes; }
  [[nodiscard]] bool hand_over(contracts::cortex::WorkerRequest request);
  [[nodiscard]] std::variant<WorkerReplyItem, std::monostate> take_reply();

 private:
  Client(AdmittedCortex admitted, WorkerPaths paths, std::unique_ptr<UsageSampler> sampler);
  [[nodiscard]] std::expected<void, CortexFailure> authorize_before(const std::atomic<bool>& stop,
                                                                    Clock::time_point deadline);

  AdmittedCortex admitted_;
  WorkerPaths paths_;
  std::unique_ptr<UsageSampler> sampler_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::optional<SlotSender<WorkerRequestItem>> requests_;
  std::optional<SlotReceiver<WorkerReplyItem>> replies_;
  std::uint64_t next_sequence_ = 0;
  Clock::time_point last_sample_{};
  std::uint64_t cpu_baseline_ = 0;
  WorkerUsage usage_;
  bool gone_ = false;
};

// One request to the worker, as the supervisor's runtime; borrows the
// client for one request.
class RequestRuntime final : public ModelRuntime<contracts::cortex::WorkerReply> {
 public:
  RequestRuntime(Client& client, contracts::cortex::WorkerRequest request)
      : client_(client), request_(std::move(request)) {}

  // kRuntimeStartSent when the request went to the writer, kRuntimeStartNothing
  // when it has been sent before, kRuntimeStartRefused when the request
  // channel did not take it (the request is dropped).
  [[nodiscard]] std::uint8_t start() override;
  [[nodiscard]] RuntimePoll<contracts::cortex::WorkerReply> poll() override;
  void stop() override { client_.stop(); }

 private:
  Client& client_;
  std::optional<contracts::cortex::WorkerRequest> request_;
};

}  // namespace kova::models::cortex
