// Finding and stopping a proxy core that an earlier run of the daemon left
// listening on the tunnel's loopback port.
//
//   switch (orphan::clear_orphan_core(2080, (data / "vpn" / "config.json").string())) {
//     case OrphanCoreOutcome::PortFree: ...   // go on and start our core
//
// A core of this installation is recognised by its configuration path on
// its command line; any other listener is reported and left alone. The
// tools ("/usr/sbin/lsof", "/bin/ps", "/bin/kill") run through
// command::run_command. Synchronous, on the caller's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::vpn_native {

enum class OrphanCoreOutcome : std::uint8_t {
  PortFree = 0,         // nothing listens on the port (any more)
  ForeignListener = 1,  // only other programs listen; none was stopped
  Undetermined = 2,     // the listeners or a command line could not be read
  StillListening = 3,   // a core was signalled, but the port stayed held
};

struct OrphanWait {
  std::chrono::milliseconds limit{2000};  // how long the port may stay held
  std::chrono::milliseconds poll{100};
};

inline constexpr std::size_t kMaxCommandLineBytes = 16'384;

namespace orphan {

// The sorted, distinct ids of the processes listening on TCP `port`, or a
// code of run_command. The tool's exit status is not examined.
[[nodiscard]] std::expected<std::vector<std::uint32_t>, std::string> listening_pids(
    std::uint16_t port);

// The ids that lsof's listing `output` names as listeners on `port`: the
// first line is a heading; a line counts when one of its fields ends in
// ":" and the port, and its second field is the id.
[[nodiscard]] std::vector<std::uint32_t> listeners_in_listing(std::string_view output,
                                                              std::uint16_t port);

// The process's command line (trimmed, 1 to 16,384 bytes of UTF-8), or none.
[[nodiscard]] std::optional<std::string> process_command_line(std::uint32_t pid);

// True when `path` stands in `command_line` as a whole path: an occurrence
// (after "\" became "/" in both) with no letter, digit, "-", ".", "/" or "_"
// right before or after it. An empty path never matches.
[[nodiscard]] bool command_mentions_path(std::string_view command_line, std::string_view path);

// Sends SIGTERM through "/bin/kill"; true when the tool ended with status 0.
[[nodiscard]] bool kill_process(std::uint32_t pid);

// Stops the listeners on `port` whose command line mentions `path`, then
// waits for the port to come free.
[[nodiscard]] OrphanCoreOutcome clear_orphan_core(std::uint16_t port, std::string_view path,
                                                  OrphanWait wait = {});

}  // namespace orphan

}  // namespace kova::vpn_native
