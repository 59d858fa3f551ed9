// Running the git program (and other short tools) without a shell, under a
// deadline, with bounded output.
//
//   auto out = git::run_git(repository, {"rev-parse", "--git-dir"});
//   if (!out) return out.error();   // NotFound, Failed or Unavailable
//
// At most eight output readers live in the process at once: a reader stays
// until its pipe ends, which may be after the run returned (a child that was
// killed may leave a descendant holding the pipe). A run that would need a
// ninth fails at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kova::os::git {

inline constexpr std::size_t kOutputBytes = 262'144;
inline constexpr std::uint32_t kMaxOutputReaders = 8;
inline constexpr std::chrono::seconds kGitTimeout{30};
inline constexpr std::size_t kMaxIndexArgs = 4;

// What a command wrote to its standard output: at most 262,144 bytes of
// UTF-8 (invalid sequences replaced), and whether anything was lost.
struct CommandOutput {
  std::string text;
  bool truncated = false;
};

enum class GitFailure : std::uint8_t {
  NotFound = 0,     // the program file does not exist
  Failed = 1,       // it ran and its wait status was not zero
  Unavailable = 2,  // no git, no reader slot, start failure, time-out, output lost
};

struct BoundedCommand {
  std::string program;
  std::string directory;
  std::vector<std::string> args;
  // Added to (or replacing in) the daemon's environment, in this order.
  std::vector<std::pair<std::string, std::string>> environment;
};

// Runs the command with standard input and standard error on the null
// device and standard output read by a "kova-git-output" thread; the child
// leads its own process group, which is killed at the deadline.
[[nodiscard]] std::expected<CommandOutput, GitFailure> run_bounded(
    const BoundedCommand& command, std::chrono::nanoseconds timeout);

// The first regular file named "git" along "PATH" (an empty entry is the
// working folder), looked up once per process.
[[nodiscard]] const std::optional<std::string>& find_git();

// git with the arguments in `directory`, "GIT_TERMINAL_PROMPT=0" and 30 s.
[[nodiscard]] std::expected<CommandOutput, GitFailure> run_git(
    std::string_view directory, std::vector<std::string> args);
// As run_git, with "GIT_INDEX_FILE" set to `index` first; 1 to 4 arguments,
// else Unavailable before anything starts.
[[nodiscard]] std::expected<CommandOutput, GitFailure> run_git_with_index(
    std::string_view directory, std::string_view index, std::vector<std::string> args);

// 40 or 64 hexadecimal digits, either case.
[[nodiscard]] bool is_object_id(std::string_view text) noexcept;
// `text` without leading and trailing ASCII white space.
[[nodiscard]] std::string_view trim(std::string_view text) noexcept;

// "rev-parse --verify HEAD" in `directory`: the first 64 characters of the
// trimmed output when they are all hexadecimal digits, else nothing.
[[nodiscard]] std::optional<std::string> read_head_commit(std::string_view directory);

// Output reader threads alive now.
[[nodiscard]] std::uint32_t live_output_readers() noexcept;

}  // namespace kova::os::git
