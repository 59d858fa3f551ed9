// Running one check over a coding agent's work: a command split at white
// space (no shell), in a folder, stoppable, bounded in time and in output.
//
//   std::atomic<bool> stop{false};
//   auto out = agent::run_verification_command(worktree, "make check", stop, 600s);
//   if (out && out->success) ...   // ran to its end and passed
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kova::os::agent {

inline constexpr std::chrono::seconds kVerificationMaxTime{600};
inline constexpr std::chrono::milliseconds kVerificationPoll{50};
inline constexpr std::chrono::seconds kVerificationDrain{5};

struct VerificationOutput {
  // Standard output and standard error as the readers appended them: the
  // newest 262,144 bytes, then invalid UTF-8 replaced.
  std::string text;
  std::optional<std::int32_t> exit;  // none when a signal ended the command
  std::uint64_t total = 0;           // bytes written to both streams, saturating
  bool success = false;              // exited by itself with 0
  bool truncated = false;
};

enum class VerificationError : std::uint8_t {
  WorkspaceMissing = 0,  // the folder does not exist or is no folder
  Unavailable = 1,       // refused before starting, or no such program
  Failed = 2,            // anything after the decision to start
};

// Runs `command` in `directory` with the daemon's environment and standard
// input on the null device, as the leader of a new process group. Ends it
// (with its group) when `stop` is set or the timeout (at most 600 s)
// passes; when it ends by itself its group is killed too, so leftovers in
// the group cannot hold the output open.
[[nodiscard]] std::expected<VerificationOutput, VerificationError> run_verification_command(
    const std::filesystem::path& directory, std::string_view command,
    const std::atomic<bool>& stop, std::chrono::nanoseconds timeout);

}  // namespace kova::os::agent
