#include "kova/vpn_native/command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "kova/os/file.h"
#include "kova/os/process.h"

namespace kova::vpn_native::command {

namespace {

// What the two readers collect; shared with them, so a reader abandoned by
// the caller writes into a buffer that outlives the call.
struct Drain {
  std::mutex mutex;
  std::condition_variable ended;
  std::string bytes[2];
  bool done[2] = {false, false};
};

void read_pipe(const std::shared_ptr<Drain>& drain, int index, os::UniqueFd fd) {
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const std::lock_guard lock(drain->mutex);
    drain->bytes[index].append(buffer, static_cast<std::size_t>(got));
  }
  fd.reset();
  const std::lock_guard lock(drain->mutex);
  drain->done[index] = true;
  drain->ended.notify_all();
}

std::unexpected<std::string> failure(std::string_view code) {
  return std::unexpected(std::string(code));
}

void sleep_for(std::chrono::milliseconds span) {
  // std::this_thread::sleep_for sleeps again after an interruption.
  std::this_thread::sleep_for(span);
}

std::atomic<std::int64_t> default_timeout_ms{10'000};
std::atomic<std::int64_t> default_poll_ms{50};

}  // namespace

CommandLimits default_limits() {
  return {std::chrono::milliseconds(default_timeout_ms.load()),
          std::chrono::milliseconds(default_poll_ms.load())};
}

void set_default_limits(CommandLimits limits) {
  default_timeout_ms.store(limits.timeout.count());
  default_poll_ms.store(limits.poll.count());
}

std::expected<CommandOutput, std::string> run_command(const std::vector<std::string>& argv) {
  return run_command(argv, default_limits());
}

std::expected<CommandOutput, std::string> run_command_strict(const std::vector<std::string>& argv) {
  return run_command_strict(argv, default_limits());
}

std::expected<CommandOutput, std::string> run_command(const std::vector<std::string>& argv,
                                                      CommandLimits limits) {
  if (argv.empty()) return failure(kSpawnFailed);
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return failure(kSpawnFailed);
  os::UniqueFd out_read(out_pipe[0]);
  os::UniqueFd out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return failure(kSpawnFailed);
  os::UniqueFd err_read(err_pipe[0]);
  os::UniqueFd err_write(err_pipe[1]);

  const std::vector<std::string> command = os::tool_command(argv);
  const auto pid = os::spawn_process(command, {.out = out_write.get(), .err = err_write.get()});
  out_write.reset();
  err_write.reset();
  if (!pid) return failure(kSpawnFailed);

  auto drain = std::make_shared<Drain>();
  std::thread readers[2];
  try {
    readers[0] = std::thread(read_pipe, drain, 0, std::move(out_read));
    readers[1] = std::thread(read_pipe, drain, 1, std::move(err_read));
  } catch (const std::system_error&) {
    // Without a reader the tool could block on a full pipe: stop it.
    ::kill(*pid, SIGKILL);
    while (::waitpid(*pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    for (std::thread& reader : readers) {
      if (reader.joinable()) reader.detach();
    }
    return failure(kSpawnFailed);
  }
  auto detach_readers = [&readers] {
    for (std::thread& reader : readers) reader.detach();
  };

  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + limits.timeout;
  int status = 0;
  while (true) {
    const pid_t reaped = ::waitpid(*pid, &status, WNOHANG);
    if (reaped == *pid) break;
    if (reaped < 0 && errno != EINTR) {
      detach_readers();
      return failure(kSpawnFailed);
    }
    if (reaped == 0 && std::chrono::steady_clock::now() >= deadline) {
      ::kill(*pid, SIGKILL);
      while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
      }
      detach_readers();
      return failure(kCommandTimeout);
    }
    if (reaped == 0) sleep_for(limits.poll);
  }

  // The tool has ended; a process it left behind may still hold a pipe, so
  // the readers get only what is left of the budget.
  bool drained = false;
  {
    std::unique_lock lock(drain->mutex);
    drained = drain->ended.wait_until(lock, deadline,
                                      [&drain] { return drain->done[0] && drain->done[1]; });
  }
  CommandOutput output;
  output.status = status;
  if (drained) {
    for (std::thread& reader : readers) reader.join();
    output.stdout_bytes = std::move(drain->bytes[0]);
    output.stderr_bytes = std::move(drain->bytes[1]);
  } else {
    detach_readers();
    const std::lock_guard lock(drain->mutex);
    output.stdout_bytes = drain->bytes[0];
    output.stderr_bytes = drain->bytes[1];
  }
  return output;
}

std::expected<CommandOutput, std::string> run_command_strict(const std::vector<std::string>& argv,
                                                             CommandLimits limits) {
  auto output = run_command(argv, limits);
  if (output && output->status != 0) return failure(kCommandRefused);
  return output;
}

std::expected<CommandOutput, std::string> run_networksetup(const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.emplace_back("/usr/sbin/networksetup");
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command_strict(argv);
}

}  // namespace kova::vpn_native::command
