// A child program that never outlives its handle.
//
// The child leads a new process group (or, for a terminal, a new session),
// and ending it always ends the whole group, so that what it started in turn
// ends with it. Dropping the handle kills the group and reaps the child: no
// zombie and no orphaned group remains.
//
//   auto child = TRY(OwnedProcess::spawn({.argv = {"git", "status"}, .pipe_out = true}));
//   UniqueFd out = child.take_stdout();   // for a reader thread
//   int status = TRY(child.wait());
//
// One holder uses a handle at a time; a holder that shares it between threads
// puts it behind its own mutex.
#pragma once

#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/os/file.h"
#include "kova/os/process.h"

namespace kova::os::process {

// What to start and how its standard streams are connected. A stream with
// its pipe flag set gets a new pipe whose other end the handle holds;
// otherwise the descriptor of `streams` (duplicated into the child) or the
// null device.
struct Command {
  std::vector<std::string> argv;
  bool pipe_in = false;
  bool pipe_out = false;
  bool pipe_err = false;
  ChildStreams streams{};
  // A new session instead of a new group only (a terminal's program).
  bool own_session = false;
  // The child's whole environment as "NAME=value" texts; none gives it the
  // daemon's environment.
  std::optional<std::vector<std::string>> environment{};
  // The folder the child starts in; none keeps the daemon's.
  std::optional<std::string> working_directory{};
  // For a program that starts nothing of its own: once the child has been
  // reaped its group is never signalled, since nothing of ours is left in
  // it and its id may by then name another group.
  bool spare_group_once_reaped = false;
};

struct TerminalChild;

class OwnedProcess {
 public:
  // Starts the command as the leader of a new process group whose id is the
  // child's pid. The start error is returned unchanged.
  [[nodiscard]] static std::expected<OwnedProcess, OsError> spawn(const Command& command);

  // Starts the command on a new pseudo-terminal of `rows` x `columns` as the
  // leader of a new session whose controlling terminal it is; the streams
  // and pipe flags of the command are not used. A program that cannot be
  // executed fails with the error of its start; the child is reaped then.
  [[nodiscard]] static std::expected<TerminalChild, OsError> spawn_on_terminal(
      const Command& command, unsigned short rows, unsigned short columns);

  OwnedProcess(OwnedProcess&& other) noexcept;
  OwnedProcess& operator=(OwnedProcess&&) = delete;
  OwnedProcess(const OwnedProcess&) = delete;
  OwnedProcess& operator=(const OwnedProcess&) = delete;
  // Kills the group unless that was done, closes standard input and reaps
  // the child unless its status is known. Never fails; may block for the
  // short time a killed child needs to end.
  ~OwnedProcess();

  [[nodiscard]] pid_t pid() const noexcept { return pid_; }

  // SIGKILL to the group, once: a second call does nothing. The leader alone
  // is signalled too while it has not been reaped. A failed group kill
  // leaves the handle to try again. A child started with
  // `spare_group_once_reaped` that has been reaped gets no signal at all.
  [[nodiscard]] std::expected<void, OsError> kill();
  // Closes standard input, then blocks until the child has ended; the raw
  // wait status, cached for every later call.
  [[nodiscard]] std::expected<int, OsError> wait();
  // The status if the child has ended, nothing while it runs.
  [[nodiscard]] std::expected<std::optional<int>, OsError> try_wait();

  // The pipe ends the handle holds (invalid when not piped or already taken).
  [[nodiscard]] UniqueFd take_stdin() noexcept { return std::move(in_); }
  [[nodiscard]] UniqueFd take_stdout() noexcept { return std::move(out_); }
  [[nodiscard]] UniqueFd take_stderr() noexcept { return std::move(err_); }
  void close_stdin() noexcept { in_.reset(); }
  [[nodiscard]] bool group_killed() const noexcept { return group_killed_; }

 private:
  OwnedProcess(pid_t pid, UniqueFd in, UniqueFd out, UniqueFd err) noexcept;

  pid_t pid_ = -1;
  std::optional<int> status_;
  UniqueFd in_;
  UniqueFd out_;
  UniqueFd err_;
  bool group_killed_ = false;
  bool spare_group_once_reaped_ = false;
};

// A child on a pseudo-terminal and the terminal's master side.
struct TerminalChild {
  OwnedProcess process;
  UniqueFd master;
};

// A group kill that did not happen: the errno, and for a group id that was
// refused before any signal its own text.
struct GroupKillError {
  OsError os;
  std::string_view reason{};  // "invalid process group", or empty for a failed kill
  friend bool operator==(const GroupKillError&, const GroupKillError&) = default;
};

// The refusal's own text, else the system's text for the errno.
[[nodiscard]] std::string message(const GroupKillError& error);

// SIGKILL to the process group of `pid`; a pid that names no single group
// (0 or negative) is refused with EINVAL and "invalid process group". A group
// that no longer exists counts as ended.
[[nodiscard]] std::expected<void, GroupKillError> kill_process_group(pid_t pid) noexcept;

// A text accepted as evidence of a native outcome: not empty, at most 512
// Unicode scalar values, no control character (U+0000..U+001F,
// U+007F..U+009F). Not trimmed.
[[nodiscard]] std::optional<std::string> bounded_text_512(std::string_view text);

}  // namespace kova::os::process
