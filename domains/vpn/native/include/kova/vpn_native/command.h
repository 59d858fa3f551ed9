// The one way the VPN code runs system tools: a child with its output
// collected by two reader threads, polled until it ends or its time runs
// out.
//
//   CommandOutput listing = TRY(command::run_command({"/usr/sbin/lsof", "-nP", ...}));
//   TRY(command::run_networksetup({"-setwebproxystate", service, "off"}));
//
// The program name goes through the system's tool table (os::tool_command).
// Errors are the codes "vpn.spawn_failed", "vpn.command_timeout" and
// "vpn.command_refused". Calls are synchronous and share nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kova::vpn_native {

inline constexpr std::string_view kSpawnFailed = "vpn.spawn_failed";
inline constexpr std::string_view kCommandTimeout = "vpn.command_timeout";
inline constexpr std::string_view kCommandRefused = "vpn.command_refused";

// What a tool that ran to its end wrote, and its raw wait status (0 only
// for a normal exit with code 0).
struct CommandOutput {
  std::string stdout_bytes;
  std::string stderr_bytes;
  std::int32_t status = 0;
};

struct CommandLimits {
  // The time the tool, and then the draining of its pipes, may take.
  std::chrono::milliseconds timeout{10'000};
  std::chrono::milliseconds poll{50};
};

namespace command {

// The limits of run_command when none are given: 10 s and 50 ms unless a
// test shortened them for the whole process.
[[nodiscard]] CommandLimits default_limits();
void set_default_limits(CommandLimits limits);

// Runs argv (program first, never empty) with standard input on the null
// device. After `timeout` the tool is killed and collected:
// "vpn.command_timeout". Once it has ended, its pipes are drained within
// what is left of the same budget; a pipe still held open then by a process
// the tool left behind is abandoned, and the bytes read so far are the
// output.
[[nodiscard]] std::expected<CommandOutput, std::string> run_command(
    const std::vector<std::string>& argv, CommandLimits limits);
[[nodiscard]] std::expected<CommandOutput, std::string> run_command(
    const std::vector<std::string>& argv);

// run_command, and a status other than 0 gives "vpn.command_refused".
[[nodiscard]] std::expected<CommandOutput, std::string> run_command_strict(
    const std::vector<std::string>& argv, CommandLimits limits);
[[nodiscard]] std::expected<CommandOutput, std::string> run_command_strict(
    const std::vector<std::string>& argv);

// run_command_strict of "/usr/sbin/networksetup" with `args`.
[[nodiscard]] std::expected<CommandOutput, std::string> run_networksetup(
    const std::vector<std::string>& args);

}  // namespace command

}  // namespace kova::vpn_native
