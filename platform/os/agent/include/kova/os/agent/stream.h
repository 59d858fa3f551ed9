// Reading an outside agent's JSON line stream, and the verdict of its run.
//
// Each provider prints one JSON object a line; only a few event shapes are
// understood (the last message, and whether the agent completed, changed
// files or failed), every other line is read and ignored.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kova/os/agent/run_state.h"
#include "kova/os/file.h"

namespace kova::os::agent {

inline constexpr std::size_t kStreamLineMaxBytes = 262'144;
inline constexpr std::size_t kAgentMessageMaxChars = 1024;

enum class RunVerdict : std::uint8_t { Succeeded = 2, Failed = 3, Unknown = 4 };

struct AgentStreamState {
  std::atomic<bool> completed{false};
  std::atomic<bool> edited{false};
  std::atomic<bool> failed{false};

  // The agent's latest message, its first 1,024 characters.
  void set_message(std::string_view text);
  [[nodiscard]] std::optional<std::string> message() const;

 private:
  mutable std::mutex msg_mutex_;
  std::optional<std::string> message_;  // guarded by msg_mutex_
};

// Interprets one line (its newline may be included); never fails.
void parse_agent_event(std::string_view line, CodeAgentProvider provider, AgentStreamState& state);

// Reads the agent's output to its end: every byte into the run's output
// tail, every line to parse_agent_event (a line over 262,144 bytes is
// dropped). True at the end of the stream, false after a read error. The
// pipe is closed in every case.
[[nodiscard]] bool read_agent_stream(UniqueFd pipe, AgentRunState& entry, AgentStreamState& state,
                                     CodeAgentProvider provider);

// The verdict once the agent is gone: `report` is the reader's end report,
// none when it did not come in time.
[[nodiscard]] RunVerdict decide_run_verdict(WaitOutcome outcome, const AgentStreamState& state,
                                            std::optional<bool> report);

}  // namespace kova::os::agent
