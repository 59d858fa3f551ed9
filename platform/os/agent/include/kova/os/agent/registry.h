// The process's record of coding-agent runs: admission (at most three
// active), outside agents started in their own process groups and followed
// to their end, verification commands under the same admission, and stops
// that may arrive before their run.
//
//   auto& runs = agent::AgentRunRegistry::global();
//   auto summary = runs.run(id, worktree, "fix the login form", AgentProvider::Codex);
//   // elsewhere: runs.stop(id);
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kova/os/agent/run_state.h"
#include "kova/os/agent/stream.h"
#include "kova/os/agent/verification.h"

namespace kova::os::agent {

inline constexpr std::size_t kMaxActiveRuns = 3;
inline constexpr std::size_t kEvictionThreshold = 6;
inline constexpr std::size_t kMaxPendingStops = 20;
inline constexpr std::chrono::seconds kAgentRunLimit{900};
inline constexpr std::chrono::milliseconds kAgentPoll{100};
inline constexpr std::chrono::seconds kStreamReportWait{3};
// The exact "OPENCODE_PERMISSION" value: edits allowed, shell and web denied.
inline constexpr std::string_view kOpenCodePermission =
    R"({"edit":{"*":"allow"},"bash":{"*":"deny"},"webfetch":{"*":"deny"},"websearch":{"*":"deny"}})";

struct AgentRunSummary {
  std::optional<std::string> message;
  std::optional<std::int32_t> exit;
  bool completed = false;
  RunVerdict verdict = RunVerdict::Unknown;
};

enum class AgentRunError : std::uint8_t {
  WorkspaceMissing = 0,
  Unavailable = 1,
  OutputUnavailable = 4,
};

// The verification's run id: the version-5 UUID of "verification-run" in
// the run id's namespace.
[[nodiscard]] RunId verification_run_id(const RunId& run);

class AgentRunRegistry {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `clock` times the runs (the monotonic clock when empty).
  explicit AgentRunRegistry(Clock clock = {});
  AgentRunRegistry(const AgentRunRegistry&) = delete;
  AgentRunRegistry& operator=(const AgentRunRegistry&) = delete;

  // The process's registry, created on first use and never dropped.
  [[nodiscard]] static AgentRunRegistry& global();

  // Reopens admission when no entry is active; true when it did.
  bool open_admission();
  // Runs the outside agent in `workspace` (leased for the run) until it
  // ends, is stopped or runs for 900 s.
  [[nodiscard]] std::expected<AgentRunSummary, AgentRunError> run(
      const RunId& id, const std::filesystem::path& workspace, std::string_view prompt,
      CodeAgentProvider provider);
  // Stops the run under `id`, or remembers the stop for its next admission
  // (at most 20 remembered); false when neither happened.
  bool stop(const RunId& id);
  // Runs `command` in `directory` under the verification id of `id`, for at
  // most 600 s.
  [[nodiscard]] std::expected<VerificationOutput, VerificationError> verify(
      const RunId& id, const std::filesystem::path& directory, std::string_view command);
  // Closes admission and stops every run.
  void shutdown();

  // Admits `state` under `id` (for the built-in agent's own runs).
  [[nodiscard]] bool admit(const RunId& id, std::shared_ptr<AgentRunState> state);
  // A new run state at the registry's clock.
  [[nodiscard]] std::shared_ptr<AgentRunState> new_state() const;

  // The ids held, active and finished, in byte order.
  [[nodiscard]] std::vector<RunId> entries() const;
  [[nodiscard]] std::size_t active_runs() const;

 private:
  [[nodiscard]] bool admit_locked(const RunId& id, std::shared_ptr<AgentRunState> state);
  void remove(const RunId& id);

  Clock clock_;
  mutable std::mutex runs_mutex_;  // the runs lock; before cancel_mutex_ and any child lock
  std::map<RunId, std::shared_ptr<AgentRunState>> runs_;  // guarded by runs_mutex_
  std::mutex cancel_mutex_;  // the cancellation lock
  std::set<RunId> pending_stops_;  // guarded by cancel_mutex_
  std::atomic<bool> admission_closed_{false};
};

}  // namespace kova::os::agent
