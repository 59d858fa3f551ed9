// The two runners of system tools, both bounded by a deadline on the
// monotonic clock, polled every 10 ms, and killed with SIGKILL and reaped
// when it passes, so that no tool outlives its caller's wait:
//
//   NativeStatus done = run_tool("pactl", {"set-sink-mute", "@DEFAULT_SINK@", "1"});
//   std::optional<std::string> text = read_tool("pactl", {"get-sink-mute", "@DEFAULT_SINK@"});
//
// Programs are named as the tool table knows them (os::tool_program), so that
// tests can point them at fakes; no shell is involved.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace kova::os::native {

// How a native request ended, one byte: 0 done, 2 failed (the tool reported
// failure or could not be started), 3 the target does not exist, 4 unknown
// (time-out, lost child, unclear answer).
enum class NativeStatus : std::uint8_t { Done = 0, Failed = 2, NotFound = 3, Unknown = 4 };

inline constexpr std::chrono::milliseconds kToolDeadline{5000};
inline constexpr std::chrono::milliseconds kReaderDeadline{2500};
// The most a reader takes from a tool's output.
inline constexpr std::size_t kReaderOutputLimit = 4096;

// Runs `program` with one to three arguments, every standard stream on the
// null device: Done for exit status 0, Failed for another status or a
// program that cannot be started, Unknown when it outlives `deadline`.
[[nodiscard]] NativeStatus run_tool(std::string_view program,
                                    std::initializer_list<std::string_view> args,
                                    std::chrono::milliseconds deadline = kToolDeadline);

// How a reader's tool ended.
struct ToolReading {
  enum class End : std::uint8_t { NotStarted, TimedOut, Exited };
  End end = End::NotStarted;
  // The exit code of a normal exit; -1 for a death by a signal.
  int exit_code = -1;
  // Standard output, read after the exit: at most 4096 bytes of UTF-8, none
  // when longer or not UTF-8.
  std::optional<std::string> output;
};

// Runs `program` for its output under the readers' 2.5 s deadline (standard
// input and error on the null device).
[[nodiscard]] ToolReading read_tool_run(std::string_view program,
                                        std::initializer_list<std::string_view> args,
                                        std::chrono::milliseconds deadline = kReaderDeadline);

// The output of a tool that exited normally with code 0; none otherwise.
[[nodiscard]] std::optional<std::string> read_tool(std::string_view program,
                                                   std::initializer_list<std::string_view> args,
                                                   std::chrono::milliseconds deadline =
                                                       kReaderDeadline);

// `text` without ASCII white space at either end.
[[nodiscard]] std::string_view trim_blank(std::string_view text) noexcept;

}  // namespace kova::os::native
