/*
 * Runs one command in a directory under a time limit and a stop flag, and returns its exit code
 * and collected output. Two detached threads read stdout and stderr into one shared transcript,
 * and each posts a report when its stream ends. The caller polls the child, kills what is left of
 * its group, and reads the transcript only after both reports are in. Transcript and reports are
 * shared pointers because the readers can outlive the call.
 */
#include "kova/os/agent/verification.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/os/process/owned_process.h"
#include "kova/os/process/workers.h"

namespace kova::os::agent {
namespace {

// The end reports of the two output readers: true at the end of the
// stream, false after a read error.
struct ReaderReports {
  std::mutex mutex;
  std::condition_variable ready;
  std::vector<bool> reports;  // guarded by mutex
};

// The words of `command` split at runs of Unicode white space.
std::vector<std::string> split_words(std::string_view command) {
  // Quotes have no meaning here: `a "b c"` gives the three words `a`, `"b` and `c"`.
  std::vector<std::string> words;
  std::string word;
  std::size_t at = 0;
  while (at < command.size()) {
    const base::utf8::Decoded decoded = base::utf8::decode(command, at);
    if (base::unicode::is_white_space(decoded.scalar)) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before it is used again.
      word.clear();
    } else {
      word.append(command.substr(at, decoded.length));
    }
    at += decoded.length;
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

bool start_reader(UniqueFd pipe, const std::shared_ptr<process::VerificationTranscript>& tail,
                  const std::shared_ptr<ReaderReports>& reports) {
  try {
    // The lambda is not mutable, so a descriptor captured directly would be const and could not be
    // moved out; behind the shared pointer it can.
    std::thread([shared_pipe = std::make_shared<UniqueFd>(std::move(pipe)), tail, reports] {
      process::verification_output_reader(std::move(*shared_pipe), tail, [reports](bool ended) {
        {
          const std::lock_guard lock(reports->mutex);
          reports->reports.push_back(ended);
        }
        reports->ready.notify_all();
      });
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// Ends the command and its group, reaps it, and fails.
std::unexpected<VerificationError> stop_command(process::OwnedProcess& child) {
  (void)child.kill();
  (void)child.wait();
  return std::unexpected(VerificationError::Failed);
}

}  // namespace

std::expected<VerificationOutput, VerificationError> run_verification_command(
    const std::filesystem::path& directory, std::string_view command,
    const std::atomic<bool>& stop, std::chrono::nanoseconds timeout) {
  // Nothing has been started yet, so there is nothing to clean up.
  if (stop.load(std::memory_order_acquire) || timeout <= std::chrono::nanoseconds::zero()) {
    return std::unexpected(VerificationError::Unavailable);
  }
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return std::unexpected(VerificationError::WorkspaceMissing);
  }
  std::vector<std::string> words = split_words(command);
  if (words.empty()) return std::unexpected(VerificationError::Unavailable);

  auto child = process::OwnedProcess::spawn({.argv = std::move(words),
                                             .pipe_out = true,
                                             .pipe_err = true,
                                             .working_directory = directory.string()});
  if (!child) {
    // The directory was checked above, so ENOENT is taken to mean that the program was not found.
    return std::unexpected(child.error().code == ENOENT ? VerificationError::Unavailable
                                                        : VerificationError::Failed);
  }
  UniqueFd out = child->take_stdout();
  UniqueFd err = child->take_stderr();
  if (!out.valid() || !err.valid()) return stop_command(*child);

  auto tail = std::make_shared<process::VerificationTranscript>();
  auto reports = std::make_shared<ReaderReports>();
  if (!start_reader(std::move(out), tail, reports)) return stop_command(*child);
  // The first reader is already running by now. It holds its own references to the transcript and
  // reports, so leaving early does not pull them away from it.
  if (!start_reader(std::move(err), tail, reports)) return stop_command(*child);

  // The caller can shorten the limit but not raise it above kVerificationMaxTime. The steady clock
  // keeps changes of the system time out of it.
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::min(timeout, std::chrono::duration_cast<std::chrono::nanoseconds>(kVerificationMaxTime));
  int status = 0;
  for (;;) {
    if (stop.load(std::memory_order_acquire)) return stop_command(*child);
    // Asked before the deadline is checked, so a child that has already ended counts as finished
    // even if its time is up.
    const auto polled = child->try_wait();
    if (!polled) return stop_command(*child);
    if (polled->has_value()) {
      status = **polled;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return stop_command(*child);
    std::this_thread::sleep_for(kVerificationPoll);
  }

  // What the command left in its group ends with it, and with them their
  // ends of the pipes.
  (void)child->kill();
  child->close_stdin();
  // The wait is bounded because a process that moved to another group survives the kill and may
  // still hold a pipe open.
  const auto drain_deadline = std::chrono::steady_clock::now() + kVerificationDrain;
  {
    std::unique_lock lock(reports->mutex);
    // The predicate covers reports posted before the wait began as well as spurious wakeups.
    if (!reports->ready.wait_until(lock, drain_deadline,
                                   [&] { return reports->reports.size() == 2; })) {
      return std::unexpected(VerificationError::Failed);
    }
    // After a read error the transcript may lack output, so no result is given at all.
    if (!reports->reports[0] || !reports->reports[1]) {
      return std::unexpected(VerificationError::Failed);
    }
  }
  // A command ended by a signal has no exit code and is no success. Exit code 3 gives exit 3
  // without success; signal 9 gives an empty exit.
  const bool exited = WIFEXITED(status);
  return VerificationOutput{.text = base::utf8::to_valid(tail->text()),
                            .exit = exited ? std::optional<std::int32_t>(WEXITSTATUS(status))
                                           : std::nullopt,
                            .total = tail->total(),
                            .success = exited && WEXITSTATUS(status) == 0,
                            .truncated = tail->truncated()};
}

}  // namespace kova::os::agent
