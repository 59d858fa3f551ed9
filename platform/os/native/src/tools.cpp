#include "kova/os/native/tools.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "kova/base/utf8.h"
#include "kova/os/process.h"

extern char** environ;

namespace kova::os::native {
namespace {

constexpr std::chrono::milliseconds kPollPeriod{10};

std::vector<std::string> command_of(std::string_view program,
                                    std::initializer_list<std::string_view> args) {
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.emplace_back(os::tool_program(program));
  for (const std::string_view arg : args) argv.emplace_back(arg);
  return argv;
}

// Sleeps `period`, resuming a sleep a signal cut short.
void pause_for(std::chrono::milliseconds period) {
  timespec left{static_cast<time_t>(period.count() / 1000),
                static_cast<long>((period.count() % 1000) * 1'000'000)};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Waits for `pid` until `deadline`: its wait status, or none once it was
// killed and reaped (the deadline passed or the wait itself failed).
std::optional<int> wait_within(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    if (ended < 0 && errno != EINTR) {
      kill_and_reap(pid);
      return std::nullopt;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill_and_reap(pid);
      return std::nullopt;
    }
    pause_for(kPollPeriod);
  }
}

}  // namespace

NativeStatus run_tool(std::string_view program, std::initializer_list<std::string_view> args,
                      std::chrono::milliseconds deadline) {
  const std::vector<std::string> argv = command_of(program, args);
  const auto pid = os::spawn_process(argv);
  if (!pid) return NativeStatus::Failed;
  const auto status = wait_within(*pid, std::chrono::steady_clock::now() + deadline);
  if (!status) return NativeStatus::Unknown;
  return WIFEXITED(*status) && WEXITSTATUS(*status) == 0 ? NativeStatus::Done
                                                         : NativeStatus::Failed;
}

ToolReading read_tool_run(std::string_view program, std::initializer_list<std::string_view> args,
                          std::chrono::milliseconds deadline) {
  // The deadline is taken before the start, so a slow start counts too.
  const auto until = std::chrono::steady_clock::now() + deadline;
  ToolReading reading;
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return reading;
  const std::vector<std::string> argv = command_of(program, args);
  // Answers are read in the C locale, whatever the user's language.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (!text.starts_with("LC_ALL=") && !text.starts_with("LANGUAGE=")) environment.emplace_back(text);
  }
  environment.emplace_back("LC_ALL=C");
  const auto pid = os::spawn_process(argv, {.out = pipe_ends[1]}, {.environment = &environment});
  ::close(pipe_ends[1]);
  if (!pid) {
    ::close(pipe_ends[0]);
    return reading;
  }
  const auto status = wait_within(*pid, until);
  if (!status) {
    ::close(pipe_ends[0]);
    reading.end = ToolReading::End::TimedOut;
    return reading;
  }
  reading.end = ToolReading::End::Exited;
  reading.exit_code = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  // One byte over the limit tells a long output from one that fits.
  std::string text;
  char buffer[1024];
  for (;;) {
    const ssize_t got = ::read(pipe_ends[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > kReaderOutputLimit) break;
  }
  ::close(pipe_ends[0]);
  if (text.size() <= kReaderOutputLimit && base::utf8::is_valid(text)) {
    reading.output = std::move(text);
  }
  return reading;
}

std::optional<std::string> read_tool(std::string_view program,
                                     std::initializer_list<std::string_view> args,
                                     std::chrono::milliseconds deadline) {
  ToolReading reading = read_tool_run(program, args, deadline);
  if (reading.end != ToolReading::End::Exited || reading.exit_code != 0) return std::nullopt;
  return std::move(reading.output);
}

std::string_view trim_blank(std::string_view text) noexcept {
  constexpr std::string_view kBlank = " \t\r\n\f\v";
  const std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

}  // namespace kova::os::native
