// The node's VPN lane: the proxy core as the daemon's child, the system web
// proxies pointed at it, and the recovery record "vpn.json" in the data
// folder that puts the user's proxies back after a crash.
//
//   VpnLane lane;                                  // on the local-domains reader
//   VpnAnswer facts = lane.set_enabled(true);      // the VPN screen's switch
//   ... later, at daemon stop, ~VpnLane runs the runtime's shutdown.
//
// Files of the lane in the data folder: "vpn.json" (and "vpn.json.tmp"
// while it is written); the folder "vpn" with "config.json" (through
// "config.json.tmp"), the subscription "subscription.txt" and, unless
// KOVA_SINGBOX_PATH names another, the core "sing-box". The record and the
// configuration are mode 0600.
//
// Every operation holds the runtime's state lock for its whole run,
// including the waits for the core and the system commands, so two VPN
// operations never overlap. Failures of the lane carry no detail: the
// reason, where there is one, is the record's last error.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/node_host/vpn_facts.h"
#include "kova/node_host/vpn_lane.h"
#include "kova/os/data_dir.h"
#include "kova/os/file.h"
#include "kova/vpn_native/orphan.h"
#include "kova/vpn_native/proxy.h"

namespace kova::node_runtime::diag {
enum class VpnStep : std::uint8_t;
enum class VpnOutcome : std::uint8_t;
}  // namespace kova::node_runtime::diag

namespace kova::node_host::vpn {

using kova::vpn_native::SavedProxy;

// One server of the subscription as the record keeps it.
struct VpnServerOption {
  std::optional<std::string> label;
  std::string host;
  bool vision = false;  // flow "xtls-rprx-vision" on plain TCP
  bool grpc = false;    // transport "grpc"
  friend bool operator==(const VpnServerOption&, const VpnServerOption&) = default;
};

// The recovery record; its JSON form has every key, nulls included, in
// this order.
struct VpnState {
  bool enabled = false;  // the proxies of proxy_service point at the tunnel
  std::optional<std::string> server;
  std::optional<std::string> server_label;
  std::vector<VpnServerOption> servers;
  std::optional<std::string> preferred_server_host;
  std::optional<std::string> proxy_service;
  std::optional<SavedProxy> proxy_previous;
  std::optional<std::string> last_error;
  std::optional<std::uint32_t> pid;
  std::uint8_t version = 1;
  friend bool operator==(const VpnState&, const VpnState&) = default;
};

struct VpnStatusProjection {
  std::vector<VpnServerOption> servers;
  std::optional<std::string> server;
  std::optional<std::string> server_label;
  std::optional<std::string> last_error;
  bool enabled = false;
  bool running = false;
  bool core_available = false;
  [[nodiscard]] VpnScreenFacts screen_facts() const;
  friend bool operator==(const VpnStatusProjection&, const VpnStatusProjection&) = default;
};

// The lane's failure value: no detail.
struct VpnFailure {
  friend bool operator==(const VpnFailure&, const VpnFailure&) = default;
};

class VpnRuntime;
namespace state {
class Runtime;
}  // namespace state

namespace process {

// Stops the owned core: SIGKILL, then up to `waits` non-blocking waits
// `pause` apart; the child becomes none. On failure it stays as it was.
[[nodiscard]] std::expected<void, VpnFailure> stop_owned_child(state::Runtime& child, int waits,
                                                               std::chrono::milliseconds pause);

}  // namespace process

namespace state {

// The owned core child: none, started (its id) or exited (its wait status).
class Runtime {
 public:
  [[nodiscard]] bool started() const { return state_ == State::Started; }
  [[nodiscard]] pid_t pid() const { return pid_; }
  void start(pid_t pid);
  // Yes while it runs; a reaped child becomes exited. A failing wait fails.
  [[nodiscard]] std::expected<bool, VpnFailure> running();

 private:
  friend std::expected<void, VpnFailure> process::stop_owned_child(Runtime& child, int waits,
                                                                   std::chrono::milliseconds pause);

  enum class State : std::uint8_t { None, Started, Exited };
  State state_ = State::None;
  pid_t pid_ = -1;
  int status_ = 0;
};

}  // namespace state

// The lane's fixed values; tests shorten the waits and use a free port.
struct VpnSettings {
  std::uint16_t port = 2080;
  int core_wait_passes = 60;
  std::chrono::milliseconds core_wait_pause{150};
  std::chrono::milliseconds connect_timeout{150};
  int stop_waits = 80;
  std::chrono::milliseconds stop_pause{25};
  kova::vpn_native::OrphanWait orphan{};
};

inline constexpr std::size_t kMaxRecordBytes = 32768;

namespace secure {

// Sets a state file's mode to 0600.
void secure_state_file(const std::filesystem::path& path);

// Records `code` as the runtime's last error, persists the record (a
// failed write is dropped) and gives the lane's failure value.
// REQUIRES: the runtime's state lock is held.
[[nodiscard]] std::unexpected<VpnFailure> fail(VpnRuntime& runtime, std::string_view code);

// Starts the proxy core as our child: "<core> run -c <config>", its standard
// streams on the null device. The core first gains the executable bits when
// it can be examined (a failure there is ignored). Gives the child's id, or
// the start error.
[[nodiscard]] std::expected<pid_t, os::OsError> spawn_core(const std::filesystem::path& core,
                                                           const std::filesystem::path& config);

}  // namespace secure

namespace enable {

// Starts the core on the preferred server of the subscription, waits for it
// to listen, saves the proxies in force and points them at the tunnel, and
// records the tunnel on; the status after it. Whatever fails on the way is
// undone and recorded as the last error.
// REQUIRES: the runtime's state lock is held.
[[nodiscard]] std::expected<VpnStatusProjection, VpnFailure> enable(VpnRuntime& runtime);

}  // namespace enable

namespace disable {

// Puts the previous proxies back, stops the core, removes the core
// configuration and records the tunnel off; the status after it. On a
// failure to write the record the old record stays in force.
// REQUIRES: the runtime's state lock is held.
[[nodiscard]] std::expected<VpnStatusProjection, VpnFailure> disable(VpnRuntime& runtime);

}  // namespace disable

class VpnRuntime {
 public:
  // Reads the record (a missing one is the default state) and, when it says
  // the proxies still point at the tunnel, puts the snapshot back first.
  [[nodiscard]] static std::expected<std::unique_ptr<VpnRuntime>, std::string> load(
      std::filesystem::path data_dir, VpnSettings settings = {});

  VpnRuntime(const VpnRuntime&) = delete;
  VpnRuntime& operator=(const VpnRuntime&) = delete;

  // The status under the state lock.
  [[nodiscard]] std::expected<VpnStatusProjection, VpnFailure> read();
  // The on/off request: takes the lock, runs enable or disable, writes the
  // "set" event with its outcome.
  [[nodiscard]] std::expected<VpnStatusProjection, VpnFailure> set_enabled(bool on);
  // Disable at daemon stop; a failure stops the core once more and records
  // "vpn.shutdown_unresolved".
  void shutdown();

  // The core: KOVA_SINGBOX_PATH when it names a regular file, else
  // "vpn/sing-box" of the data folder when it is one.
  [[nodiscard]] std::optional<std::filesystem::path> core_path() const;

  // A copy of the record, and a change to it, under the lock (for tests and
  // tools that inspect the lane).
  [[nodiscard]] VpnState state();
  void edit_state(const std::function<void(VpnState&)>& edit);

 private:
  friend std::unexpected<VpnFailure> secure::fail(VpnRuntime& runtime, std::string_view code);
  friend std::expected<VpnStatusProjection, VpnFailure> enable::enable(VpnRuntime& runtime);
  friend std::expected<VpnStatusProjection, VpnFailure> disable::disable(VpnRuntime& runtime);

  VpnRuntime(std::filesystem::path data_dir, VpnSettings settings, VpnState state);

  // REQUIRES: mutex_ is held (for all below).
  [[nodiscard]] std::expected<void, std::string> persist(const VpnState& state) const;
  [[nodiscard]] std::expected<VpnStatusProjection, VpnFailure> status();
  [[nodiscard]] std::expected<void, std::string> restore_owned_proxy() const;
  [[nodiscard]] std::expected<void, VpnFailure> stop_core();
  [[nodiscard]] bool core_accepts() const;
  void event(node_runtime::diag::VpnStep step, node_runtime::diag::VpnOutcome outcome) const;

  std::filesystem::path data_dir_;
  VpnSettings settings_;
  std::mutex mutex_;
  VpnState state_;
  state::Runtime child_;
};

// The two VPN requests of the local-domains reader. It holds the runtime
// from the first request on (a failed load is tried again at the next) and
// runs its shutdown when it ends.
class VpnLane {
 public:
  using DataDir = std::function<std::expected<std::filesystem::path, os::DataDirError>()>;
  VpnLane();  // the host's data folder, the lane's fixed values
  VpnLane(DataDir data_dir, VpnSettings settings);
  VpnLane(const VpnLane&) = delete;
  VpnLane& operator=(const VpnLane&) = delete;
  ~VpnLane();

  [[nodiscard]] VpnAnswer read_status();
  [[nodiscard]] VpnAnswer set_enabled(bool on);

 private:
  // The runtime, loaded when missing; a code text when it cannot be.
  [[nodiscard]] std::expected<VpnRuntime*, std::string> runtime();

  DataDir data_dir_;
  VpnSettings settings_;
  std::unique_ptr<VpnRuntime> runtime_;
};

}  // namespace kova::node_host::vpn

KOVA_JSON_EXTERN(kova::node_host::vpn::VpnState);
