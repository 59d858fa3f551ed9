// The built-in agent's conversation with its chat-completions model: one
// proposal asked at a time, carried out as a bounded workspace tool, its
// observation fed back, and the checkpoint saved after every accepted
// proposal and every observation so that a stopped run can be resumed.
//
//   ContributorRun run{.port = store, .key = key, .root = worktree, .repository = repo,
//                      .policy = policy, .state = state, .config = config};
//   std::optional<std::string> summary = agent::start_contributor_loop(run, checkpoint);
//   // none: stopped, out of time or budget, the model failing, a refused write
//
// Nothing here throws; every failure ends the loop without a summary.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/code_queue.h"
#include "kova/http/http.h"
#include "kova/os/agent/owned.h"
#include "kova/os/agent/run_state.h"

namespace kova::engine {
class CodingStatePort;
}

namespace kova::os::agent {

inline constexpr std::chrono::seconds kContributorDeadline{900};
inline constexpr std::uint32_t kContributorRetries = 3;
inline constexpr std::chrono::milliseconds kContributorSlice{50};
inline constexpr std::chrono::milliseconds kContributorBackoff{250};
inline constexpr std::chrono::seconds kRateLimitBackoff{60};
inline constexpr std::chrono::seconds kModelRequestLimit{30};
inline constexpr std::size_t kModelBodyMaxBytes = 262'144;
inline constexpr std::size_t kModelAnswerMaxBytes = 131'072;
inline constexpr std::size_t kCheckOutputMaxChars = 8192;
inline constexpr std::size_t kFinishSummaryMaxChars = 1024;
inline constexpr std::uint32_t kModelMaxTokens = 8192;

// The time the loop reads and the way it waits: the wall clock stamps the
// shared back-off after a 429, the monotonic one the run's deadline. Tests
// give a manual clock whose sleep moves both.
struct ContributorClock {
  std::function<std::chrono::system_clock::time_point()> wall;
  std::function<std::chrono::steady_clock::time_point()> monotonic;
  std::function<void(std::chrono::milliseconds)> sleep;

  [[nodiscard]] static ContributorClock system();
};

// Reached only from tests: a trust anchor for a loopback model, a clock.
struct ContributorSeams {
  http::ClientTestSeams client;
  ContributorClock clock = ContributorClock::system();
};

// What one run of the loop works with, fixed for the run.
struct ContributorRun {
  engine::CodingStatePort& port;
  std::string key;                   // the checkpoint's key
  std::filesystem::path root;        // the canonical worktree
  std::filesystem::path repository;  // where the atlas file lives
  contracts::coding::Policy policy;
  std::shared_ptr<AgentRunState> state;
  std::shared_ptr<const OwnedAgentConfig> config;  // the object installed at the start
  const ContributorSeams* seams = nullptr;         // none: the system's clock and trust
};

// Runs the loop from `checkpoint` (updated in place) with a deadline of
// 900 s and a budget of three retries; the first 1,024 characters of the
// summary of a Finish that was saved, or nothing.
[[nodiscard]] std::optional<std::string> start_contributor_loop(
    const ContributorRun& run, contracts::coding::Checkpoint& checkpoint);

// Trims the conversation, raises the revision and stores the checkpoint
// under `key` over the previous revision; on any failure the revision is set
// back and the answer is false.
[[nodiscard]] bool save_checkpoint(engine::CodingStatePort& port, std::string_view key,
                                   contracts::coding::Checkpoint& checkpoint);

// The first `limit` characters of UTF-8 text (observations and summaries
// are bounded in characters, not bytes).
[[nodiscard]] std::string first_characters(std::string_view text, std::size_t limit);

// The first message of every request to the model.
[[nodiscard]] std::string_view contributor_system_prompt() noexcept;

// The request body: max_tokens, the system message and the conversation,
// the model, a JSON-object answer, no streaming (keys in that order).
[[nodiscard]] std::string contributor_request_body(
    std::string_view model, const std::vector<contracts::coding::Message>& messages);

}  // namespace kova::os::agent
