// The llama-server child that runs the brain bundle's model: started with a
// fresh access key in LLAMA_API_KEY and a free loopback port, watched until
// "/health" answers 200, recorded in a guard file, and killed (SIGKILL, then
// a wait) when its record is dropped. Servers an earlier run left behind are
// found with `ps` and ended with `kill`, both through the tool table.
//
//   reap_orphaned_servers(config.bundle_folder);
//   reap_stale_server(guard_path);
//   auto server = LlamaServerProcess::start(config, guard_path, job_flag);
//   if (!server) return std::unexpected(server.error());   // Unavailable or Timeout
//
// The standard streams of the child are discarded. Nothing here logs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kova/llama/bundle.h"
#include "kova/llama/loopback_http.h"

namespace kova::os::process {
class OwnedProcess;
}

namespace kova::llama {

// The monotonic clock and the sleep that deadlines, waits and failure
// windows read; tests put a manual clock in.
struct BrainClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::nanoseconds)> sleep;
  [[nodiscard]] static BrainClock system();
};

// The guard record {"pid":<pid>,"modelPath":<path>}, both keys required,
// no other key.
struct ServerGuard {
  std::uint32_t pid = 0;
  std::string model_path;
  friend bool operator==(const ServerGuard&, const ServerGuard&) = default;
};

[[nodiscard]] std::optional<ServerGuard> parse_server_guard(std::string_view text);
[[nodiscard]] std::string server_guard_json(const ServerGuard& guard);

// The file name of the guard in the data folder.
inline constexpr std::string_view kServerGuardFileName = "brain-server.guard.json";

class LlamaServerProcess {
 public:
  // Starts the bundle's server and waits until it is ready: Unavailable
  // when the bundle, the key, the port or the spawn fail, the child exits
  // before it is ready or the flag is set; Timeout (the child killed) when
  // it is not ready by the start deadline. The guard file is written when
  // a path is given; a failure to write it leaves the record without one.
  [[nodiscard]] static std::expected<LlamaServerProcess, BrainError> start(
      const BrainBundleConfig& config, const std::optional<std::filesystem::path>& guard_path,
      CancelFlag cancel, const BrainClock& clock = BrainClock::system());

  LlamaServerProcess(LlamaServerProcess&& other) noexcept;
  LlamaServerProcess& operator=(LlamaServerProcess&& other) noexcept;
  LlamaServerProcess(const LlamaServerProcess&) = delete;
  LlamaServerProcess& operator=(const LlamaServerProcess&) = delete;
  // Kills and reaps the child (a child already reaped gets no signal);
  // removes the guard file when it still names it.
  ~LlamaServerProcess();

  [[nodiscard]] const LoopbackEndpoint& endpoint() const noexcept { return endpoint_; }
  [[nodiscard]] pid_t pid() const noexcept;
  [[nodiscard]] const std::optional<std::filesystem::path>& guard_path() const noexcept {
    return guard_path_;
  }
  // Installs the flag that the exchanges poll.
  void set_cancellation(CancelFlag cancel) { endpoint_.cancel = std::move(cancel); }
  // A non-blocking wait: true while the child runs.
  [[nodiscard]] bool running();

 private:
  LlamaServerProcess(std::unique_ptr<os::process::OwnedProcess> child, LoopbackEndpoint endpoint);
  void stop() noexcept;

  std::unique_ptr<os::process::OwnedProcess> child_;
  LoopbackEndpoint endpoint_;
  std::optional<std::filesystem::path> guard_path_;
};

// A free loopback port: bound on 127.0.0.1:0, read, closed.
[[nodiscard]] std::optional<std::uint16_t> pick_loopback_port();

// The daemon's environment with LLAMA_API_KEY set to `key`.
[[nodiscard]] std::vector<std::string> environment_with_key(std::string_view key);

// A guard naming a server of an earlier run: signalled with `kill` when `ps`
// shows that process running "llama-server" on the recorded model (true).
// An unreadable record with content is removed; a pid `ps` does not find
// leaves the file in place.
[[nodiscard]] bool reap_stale_server(const std::filesystem::path& guard_path);

// Signals every process whose parent is 1 and whose command is the bundle's
// "llama-server" (alone or followed by a space); gives their number.
[[nodiscard]] std::size_t reap_orphaned_servers(const std::filesystem::path& bundle_folder);

}  // namespace kova::llama
