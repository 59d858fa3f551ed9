// The local brain planner: answers the core's requests through the bundle's
// llama-server child, whole or streamed, under the current job's
// cancellation flag.
//
//   LlamaBrainPlanner planner(config, guard_path, lane_flag);
//   {
//     JobCancellationScope scope(planner, job_flag);
//     if (planner.warmup()) run_prompt(planner);   // complete / complete_streaming
//   }
//
// `warmup` starts the server on demand; three failed starts or exchanges
// within 120 s refuse further starts until 60 s after the newest. An
// exchange that ends Unavailable or Timeout stops the server. While
// streaming, the sink receives only the text of the model's "answer"
// member; the completion is the model's whole output.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "kova/core/brain.h"
#include "kova/llama/bundle.h"
#include "kova/llama/loopback_http.h"
#include "kova/llama/server.h"

namespace kova::llama {

// The answer limit of a streamed request that names none.
inline constexpr std::size_t kDefaultStreamAnswerLimit = 1800;

// The body of POST "/v1/chat/completions": compact JSON, keys in the order
// "model", "messages", "temperature", "max_tokens", "stream",
// "response_format", "chat_template_kwargs"; "max_tokens" capped by `cap`.
[[nodiscard]] std::string chat_request_body(const core::BrainRequest& request, std::uint16_t cap,
                                            bool stream);

// When failed starts and exchanges stop further starts.
struct PlannerLimits {
  std::chrono::milliseconds failure_window{120000};
  std::chrono::milliseconds cool_down{60000};
  std::uint8_t failure_limit = 3;
};

class LlamaBrainPlanner final : public core::BrainPlanner {
 public:
  LlamaBrainPlanner(BrainBundleConfig config, std::optional<std::filesystem::path> guard_path,
                    CancelFlag cancel, BrainClock clock = BrainClock::system(),
                    PlannerLimits limits = PlannerLimits());

  [[nodiscard]] std::expected<core::BrainCompletion, BrainError> complete(
      const core::BrainRequest& request) override;
  [[nodiscard]] std::expected<core::BrainCompletion, BrainError> complete_streaming(
      const core::BrainRequest& request, core::BrainSink& on_delta) override;

  // Makes sure a server runs (starting one when allowed). Dropping the
  // planner stops it.
  [[nodiscard]] std::expected<void, BrainError> warmup() override;
  // Stops the server, if one is held; the next `warmup` starts a new one.
  void cool_down() override;

  // Installs the flag in the planner and in its running server's exchanges.
  void set_cancellation(CancelFlag cancel);
  [[nodiscard]] const CancelFlag& cancellation() const noexcept { return cancel_; }

  // The running server's process id, when one is held.
  [[nodiscard]] std::optional<pid_t> server_pid() const;
  [[nodiscard]] std::size_t recorded_failures() const noexcept { return failures_.size(); }

 private:
  [[nodiscard]] bool server_usable();
  void stop_server();
  void record_failure(std::chrono::steady_clock::time_point at);
  void after_exchange(const std::expected<core::BrainCompletion, BrainError>& result);

  BrainBundleConfig config_;
  std::optional<std::filesystem::path> guard_path_;
  CancelFlag cancel_;
  BrainClock clock_;
  PlannerLimits limits_;
  std::deque<std::chrono::steady_clock::time_point> failures_;
  std::optional<LlamaServerProcess> server_;
};

// Installs a job's flag for its lifetime and puts the planner's earlier
// flag back at its end.
class JobCancellationScope {
 public:
  JobCancellationScope(LlamaBrainPlanner& planner, CancelFlag job);
  JobCancellationScope(const JobCancellationScope&) = delete;
  JobCancellationScope& operator=(const JobCancellationScope&) = delete;
  ~JobCancellationScope();

 private:
  LlamaBrainPlanner& planner_;
  CancelFlag earlier_;
};

}  // namespace kova::llama
