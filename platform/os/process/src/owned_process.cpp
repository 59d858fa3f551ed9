/*
 * Starts programs with pipes or on a pseudo-terminal and ties each one's process group and its
 * reaping to a handle. Both start paths end in a handle that holds the pid and the parent's pipe
 * ends. The wait calls store the reaped status there, and kill and the destructor consult it, so a
 * pid is not waited for again once reaped. Dropping the handle kills the group, closes the child's
 * input and then blocks until the child is reaped. Failed system calls come back as errno values.
 */
#include "kova/os/process/owned_process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"

extern char** environ;

namespace kova::os::process {
namespace {

struct PipePair {
  UniqueFd read;
  UniqueFd write;
};

std::expected<PipePair, OsError> make_pipe() noexcept {
  int fds[2];
  // The flag is set in the same call that makes the pipe, so a program started by another thread
  // at that moment cannot inherit an end. A stray write end would keep the reader from ever seeing
  // the end of the stream.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(OsError{errno});
  return PipePair{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Waits for `pid`, blocking, repeating while a signal interrupts.
std::expected<int, OsError> wait_blocking(pid_t pid) noexcept {
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, 0) == pid) return status;
    if (errno != EINTR) return std::unexpected(OsError{errno});
  }
}

}  // namespace

std::string message(const GroupKillError& error) {
  // A fixed reason wins over the system's text: pid 0 gives "invalid process group", not the
  // wording for EINVAL.
  if (!error.reason.empty()) return std::string(error.reason);
  return os::message(error.os);
}

std::expected<void, GroupKillError> kill_process_group(pid_t pid) noexcept {
  // Group 0 is the caller's own: a process id never names it.
  if (pid <= 0) return std::unexpected(GroupKillError{OsError{EINVAL}, "invalid process group"});
  // A group that is already gone has nothing left to end.
  if (::kill(-pid, SIGKILL) != 0 && errno != ESRCH) {
    return std::unexpected(GroupKillError{OsError{errno}});
  }
  return {};
}

std::expected<OwnedProcess, OsError> OwnedProcess::spawn(const Command& command) {
  // Only the streams with a requested pipe are overwritten in this copy; the others keep what the
  // command gave.
  ChildStreams streams = command.streams;
  PipePair in;
  PipePair out;
  PipePair err;
  if (command.pipe_in) {
    auto made = make_pipe();
    if (!made) return std::unexpected(made.error());
    in = std::move(*made);
    streams.in = in.read.get();
  }
  if (command.pipe_out) {
    auto made = make_pipe();
    if (!made) return std::unexpected(made.error());
    out = std::move(*made);
    streams.out = out.write.get();
  }
  if (command.pipe_err) {
    auto made = make_pipe();
    if (!made) return std::unexpected(made.error());
    err = std::move(*made);
    streams.err = err.write.get();
  }
  // The child must lead its own group, because kill() later signals the group whose number is this
  // pid.
  const auto pid = spawn_process(
      command.argv, streams,
      {.environment = command.environment ? &*command.environment : nullptr,
       .own_group = true,
       .own_session = command.own_session,
       .working_directory = command.working_directory ? &*command.working_directory : nullptr});
  if (!pid) return std::unexpected(pid.error());
  // The child's ends are closed here, so a reader sees the end of the
  // stream once the child (and whatever inherited them) is gone.
  OwnedProcess child(*pid, std::move(in.write), std::move(out.read), std::move(err.read));
  child.spare_group_once_reaped_ = command.spare_group_once_reaped;
  return child;
}

std::expected<TerminalChild, OsError> OwnedProcess::spawn_on_terminal(const Command& command,
                                                                      unsigned short rows,
                                                                      unsigned short columns) {
  if (command.argv.empty()) return std::unexpected(OsError{EINVAL});
  // Everything the child needs is made before the fork: between fork and
  // exec it only changes folder, closes and writes descriptors.
  std::vector<char*> args;
  // The pointers borrow from the command's strings, so the command must stay unchanged until the
  // fork. The child then execs from its own copy of that memory.
  for (const std::string& arg : command.argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> given_environment;
  if (command.environment) {
    for (const std::string& entry : *command.environment) {
      given_environment.push_back(const_cast<char*>(entry.c_str()));
    }
    given_environment.push_back(nullptr);
  }
  // No environment in the command means the caller's own; an empty list holds just the null and
  // starts the program with no variables.
  char** const child_environment = command.environment ? given_environment.data() : environ;
  const char* const folder =
      command.working_directory ? command.working_directory->c_str() : nullptr;
  // The child reports a failed exec through this pipe; a successful exec
  // closes it.
  auto report = make_pipe();
  if (!report) return std::unexpected(report.error());
  struct winsize size {};
  size.ws_row = rows;
  size.ws_col = columns;
  int master = -1;
  // forkpty puts the child in a new session with the terminal as its controlling one. The child
  // therefore leads a group numbered like its pid, as kill() needs.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return std::unexpected(OsError{errno});
  if (pid == 0) {
    ::close(report->read.release());
    // Nothing of the daemon's but the terminal reaches the program.
    (void)::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    // Blocked and ignored signals survive an exec. Without this reset the program could start deaf
    // to SIGTERM or with SIGPIPE ignored.
    sigset_t empty;
    sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    for (const int signal : {SIGTERM, SIGINT, SIGPIPE, SIGHUP, SIGCHLD, SIGQUIT}) {
      ::signal(signal, SIG_DFL);
    }
    int failed = 0;
    // A failed folder change skips the exec and goes through the same report pipe, so the caller
    // gets the errno of either step.
    if (folder != nullptr && ::chdir(folder) != 0) failed = errno;
    if (failed == 0) {
      ::execvpe(args[0], args.data(), child_environment);
      failed = errno;
    }
    (void)::write(report->write.get(), &failed, sizeof failed);
    ::_exit(127);
  }
  UniqueFd master_fd(master);
  (void)::fcntl(master, F_SETFD, FD_CLOEXEC);
  // The parent's copy of the write end must go before the read below, which would otherwise block
  // forever after a successful exec.
  report->write.reset();
  // Made before the report is read, so that the error return below also reaps the failed child
  // through the destructor.
  OwnedProcess child(pid, UniqueFd(), UniqueFd(), UniqueFd());
  int failed = 0;
  ssize_t got = 0;
  do {
    got = ::read(report->read.get(), &failed, sizeof failed);
  } while (got < 0 && errno == EINTR);
  // A whole int is the child's errno. After a successful exec the read gives 0 and `failed` is not
  // used.
  if (got == static_cast<ssize_t>(sizeof failed)) return std::unexpected(OsError{failed});
  return TerminalChild{std::move(child), std::move(master_fd)};
}

OwnedProcess::OwnedProcess(pid_t pid, UniqueFd in, UniqueFd out, UniqueFd err) noexcept
    : pid_(pid), in_(std::move(in)), out_(std::move(out)), err_(std::move(err)) {}

// The pid of -1 left behind makes the other destructor return at once; otherwise two handles would
// kill and reap the same child.
OwnedProcess::OwnedProcess(OwnedProcess&& other) noexcept
    : pid_(other.pid_),
      status_(other.status_),
      in_(std::move(other.in_)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      group_killed_(other.group_killed_),
      spare_group_once_reaped_(other.spare_group_once_reaped_) {
  // The moved-from handle owns nothing more.
  other.pid_ = -1;
}

OwnedProcess::~OwnedProcess() {
  if (pid_ < 0) return;
  if (!group_killed_) (void)kill();
  // Closed before the blocking wait, so a child that reads to the end of its input can still
  // finish if the kill failed.
  in_.reset();
  if (!status_) {
    if (auto status = wait_blocking(pid_)) status_ = *status;
  }
}

std::expected<void, OsError> OwnedProcess::kill() {
  if (group_killed_) return {};
  // Answers success without a signal and leaves group_killed_ false, so that flag, not the result,
  // tells whether the group was signalled.
  if (status_ && spare_group_once_reaped_) return {};
  if (auto killed = kill_process_group(pid_); !killed) return std::unexpected(killed.error().os);
  group_killed_ = true;
  // Reaches a child that has moved to another group. This is done only before the reap, while the
  // pid still belongs to the child.
  if (!status_) (void)::kill(pid_, SIGKILL);
  return {};
}

std::expected<int, OsError> OwnedProcess::wait() {
  in_.reset();
  if (status_) return *status_;
  auto status = wait_blocking(pid_);
  if (!status) return std::unexpected(status.error());
  status_ = *status;
  return *status_;
}

// Gives the raw wait status, or an empty optional while the child runs. Unlike wait(), it leaves
// the child's input open.
std::expected<std::optional<int>, OsError> OwnedProcess::try_wait() {
  if (status_) return status_;
  int status = 0;
  const pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
  if (reaped < 0) return std::unexpected(OsError{errno});
  if (reaped == 0) return std::optional<int>();
  status_ = status;
  return status_;
}

std::optional<std::string> bounded_text_512(std::string_view text) {
  if (text.empty() || !base::utf8::is_valid(text)) return std::nullopt;
  // The limit counts characters, not bytes: 512 two-byte letters (1,024 bytes) pass and 513 do
  // not.
  if (base::utf8::count_up_to(text, 512) > 512) return std::nullopt;
  if (base::unicode::contains_control(text)) return std::nullopt;
  return std::string(text);
}

}  // namespace kova::os::process
