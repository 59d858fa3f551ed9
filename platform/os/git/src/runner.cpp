/*
 * Runs a program as a child process under one deadline and returns its output, with thin wrappers
 * on top that run git. run_bounded starts the child, lets a detached thread read the pipe and
 * polls for the exit itself; the two meet in an OutputChannel. A non-zero exit becomes
 * GitFailure::Failed, which callers often read as git's "no", while a run that could not be
 * started or finished gives NotFound or Unavailable. The count of live readers is shared by all
 * runs in the process.
 */
#include "kova/os/git/runner.h"

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "kova/os/process.h"
#include "kova/os/process/owned_process.h"
#include "kova/os/process/workers.h"

extern char** environ;

namespace kova::os::git {
namespace {

// An exit is noticed up to about this much late.
constexpr std::chrono::milliseconds kPollInterval{5};

// Output reader threads alive; a run takes a slot only while fewer than eight.
std::atomic<std::uint32_t> READERS{0};

// A failed exchange reloads `seen`, so the limit is tested against the current count each round. A
// plain increment followed by a check could overshoot it.
bool take_reader_slot() noexcept {
  std::uint32_t seen = READERS.load();
  while (seen < kMaxOutputReaders) {
    if (READERS.compare_exchange_weak(seen, seen + 1)) return true;
  }
  return false;
}

// Pairs with one successful take_reader_slot. run_bounded calls it on its early returns until the
// reader thread has started; from then on the function is handed to git_output_reader, and calling
// it in run_bounded as well would free a slot twice.
void give_reader_slot() noexcept { READERS.fetch_sub(1); }

// The one result of an output reader, handed to the waiting run.
struct OutputChannel {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<std::expected<process::GitOutput, OsError>> result;  // guarded by mutex
};

// The daemon's environment with `additions` set, each replacing an entry of
// the same name.
std::vector<std::string> environment_with(
    const std::vector<std::pair<std::string, std::string>>& additions) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    bool replaced = false;
    for (const auto& [name, value] : additions) {
      // The '=' makes this a match on the whole name: an addition named GIT_INDEX leaves
      // "GIT_INDEX_FILE=x" alone, since the character at position 9 is '_'. The size test keeps
      // that position in range.
      if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') {
        replaced = true;
      }
    }
    if (!replaced) entries.emplace_back(text);
  }
  for (const auto& [name, value] : additions) entries.push_back(name + "=" + value);
  return entries;
}

bool is_hex_digit(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::uint32_t live_output_readers() noexcept { return READERS.load(); }

// The one deadline covers both the child's run and the wait for its output. Text is returned only
// for exit status 0.
std::expected<CommandOutput, GitFailure> run_bounded(const BoundedCommand& command,
                                                     std::chrono::nanoseconds timeout) {
  // Taken before anything is started, so a run over the limit spawns no child; it is turned away
  // at once instead of queueing.
  if (!take_reader_slot()) return std::unexpected(GitFailure::Unavailable);
  const auto now = std::chrono::steady_clock::now();
  // The second test keeps `now + timeout` from overflowing the clock's range.
  if (timeout.count() < 0 ||
      timeout > std::chrono::steady_clock::time_point::max() - now) {
    give_reader_slot();
    return std::unexpected(GitFailure::Unavailable);
  }
  const auto deadline = now + timeout;

  std::vector<std::string> argv;
  argv.reserve(command.args.size() + 1);
  argv.push_back(command.program);
  argv.insert(argv.end(), command.args.begin(), command.args.end());
  const process::Command spawn{.argv = std::move(argv),
                               .pipe_out = true,
                               .environment = environment_with(command.environment),
                               .working_directory = command.directory};
  auto child = process::OwnedProcess::spawn(spawn);
  if (!child) {
    give_reader_slot();
    return std::unexpected(child.error().code == ENOENT ? GitFailure::NotFound
                                                        : GitFailure::Unavailable);
  }

  // Shared because this function can return at its deadline while the reader still works; a
  // channel on the stack would be gone when the reader stores its result.
  auto channel = std::make_shared<OutputChannel>();
  // The pipe has to be drained while the child runs. A child that fills it would block on its
  // write and never exit, and the loop below would end only at the deadline.
  const auto reading = process::try_start_detached(
      "kova-git-output", [channel, pipe = std::make_shared<UniqueFd>(child->take_stdout())] {
        process::git_output_reader(
            std::move(*pipe),
            [channel](std::expected<process::GitOutput, OsError> result) {
              {
                const std::lock_guard lock(channel->mutex);
                channel->result = std::move(result);
              }
              channel->ready.notify_all();
            },
            give_reader_slot);
      });
  if (!reading) {
    // The pipe went with the failed thread's body; dropping the child kills
    // and reaps it.
    give_reader_slot();
    return std::unexpected(GitFailure::Unavailable);
  }

  int status = 0;
  for (;;) {
    const auto polled = child->try_wait();
    if (!polled) return std::unexpected(GitFailure::Unavailable);  // the handle kills and reaps
    if (polled->has_value()) {
      status = **polled;
      break;
    }
    // Checked after try_wait, so a child that has exited by then counts as finished even past the
    // deadline.
    if (std::chrono::steady_clock::now() >= deadline) {
      (void)child->kill();
      (void)child->wait();
      return std::unexpected(GitFailure::Unavailable);
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  if (status != 0) return std::unexpected(GitFailure::Failed);

  // The exit does not mean the reader is done, and a process started by the child may still hold
  // the pipe open, hence the deadline here too. A result already stored is taken even when the
  // deadline has passed.
  std::unique_lock lock(channel->mutex);
  if (!channel->ready.wait_until(lock, deadline, [&] { return channel->result.has_value(); })) {
    return std::unexpected(GitFailure::Unavailable);
  }
  if (!*channel->result) return std::unexpected(GitFailure::Unavailable);
  return CommandOutput{.text = std::move((*channel->result)->text),
                       .truncated = (*channel->result)->truncated};
}

const std::optional<std::string>& find_git() {
  // Searched once per process, a failed search included: a git installed later is not found until
  // a restart.
  static const std::optional<std::string> found = os::find_on_path("git");
  return found;
}

std::expected<CommandOutput, GitFailure> run_git(std::string_view directory,
                                                 std::vector<std::string> args) {
  const auto& git = find_git();
  if (!git) return std::unexpected(GitFailure::Unavailable);
  // With this variable at 0 git fails instead of asking for credentials on a terminal, where the
  // run would hang until its timeout.
  return run_bounded({.program = *git,
                      .directory = std::string(directory),
                      .args = std::move(args),
                      .environment = {{"GIT_TERMINAL_PROMPT", "0"}}},
                     kGitTimeout);
}

std::expected<CommandOutput, GitFailure> run_git_with_index(std::string_view directory,
                                                            std::string_view index,
                                                            std::vector<std::string> args) {
  if (args.empty() || args.size() > kMaxIndexArgs) return std::unexpected(GitFailure::Unavailable);
  const auto& git = find_git();
  if (!git) return std::unexpected(GitFailure::Unavailable);
  // GIT_INDEX_FILE points git at the given index instead of the worktree's own.
  return run_bounded(
      {.program = *git,
       .directory = std::string(directory),
       .args = std::move(args),
       .environment = {{"GIT_INDEX_FILE", std::string(index)}, {"GIT_TERMINAL_PROMPT", "0"}}},
      kGitTimeout);
}

bool is_object_id(std::string_view text) noexcept {
  // SHA-1 ids have 40 hex digits, SHA-256 ids 64.
  if (text.size() != 40 && text.size() != 64) return false;
  for (const char c : text) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

// The result is a view into the caller's text and must not outlive it. For " ab\n" `first` is 1
// and the last match 2, giving length 2; blank text gives an empty view.
std::string_view trim(std::string_view text) noexcept {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Nothing when git fails, as in a repository without a commit, where HEAD does not resolve.
std::optional<std::string> read_head_commit(std::string_view directory) {
  const auto out = run_git(directory, {"rev-parse", "--verify", "HEAD"});
  if (!out) return std::nullopt;
  const std::string_view head = trim(out->text).substr(0, 64);
  if (head.empty()) return std::nullopt;
  for (const char c : head) {
    if (!is_hex_digit(c)) return std::nullopt;
  }
  return std::string(head);
}

}  // namespace kova::os::git
