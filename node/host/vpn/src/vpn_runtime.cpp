// The node's VPN lane: load and recovery, persist, status, enable, disable,
// shutdown and the two requests.
#include "kova/node_vpn/vpn_runtime.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "kova/base/utf8.h"
#include "kova/json/api.h"
#include "kova/node_host/host_runtime.h"
#include "kova/node_runtime/diag_log.h"
#include "kova/os/file.h"
#include "kova/os/process.h"
#include "kova/vpn_native/command.h"
#include "kova/vpn_native/config.h"
#include "kova/vpn_native/subscription.h"
#include "kova/vpn_rules/presentation.h"

namespace kova::node_host::vpn {

namespace {

namespace fs = std::filesystem;
namespace proxy = kova::vpn_native::proxy;
using node_runtime::diag::VpnOutcome;
using node_runtime::diag::VpnStep;

constexpr std::string_view kRecordName = "vpn.json";
constexpr std::string_view kRecordTemporaryName = "vpn.json.tmp";
constexpr std::string_view kLaneFolder = "vpn";
constexpr std::string_view kConfigName = "config.json";
constexpr std::string_view kConfigTemporaryName = "config.json.tmp";
constexpr std::string_view kSubscriptionName = "subscription.txt";
constexpr std::string_view kCoreName = "sing-box";
constexpr std::size_t kMaxSubscriptionBytes = 4 * 1024 * 1024;

// The refusals are recorded by the codes the VPN screen reads them back by.
using Refusal = kova::vpn_rules::VpnRefusal;
const std::string_view kCoreMissing = Refusal(Refusal::CoreMissing).slug();
const std::string_view kPortBusy = Refusal(Refusal::PortBusy).slug();
const std::string_view kPortBusyForeign = Refusal(Refusal::PortBusyForeign).slug();
const std::string_view kRestoreFailed = Refusal(Refusal::RestoreFailed).slug();
const std::string_view kStopUnresolved = Refusal(Refusal::StopUnresolved).slug();
const std::string_view kInterrupted = Refusal(Refusal::Interrupted).slug();
const std::string_view kCoreSpawnFailed = Refusal(Refusal::CoreSpawnFailed).slug();
const std::string_view kCoreNotListening = Refusal(Refusal::CoreNotListening).slug();
constexpr std::string_view kCleanupRequired = "vpn.cleanup_required";
constexpr std::string_view kStateStoreFailed = "vpn.state_store_failed";
constexpr std::string_view kShutdownUnresolved = "vpn.shutdown_unresolved";

bool is_regular_core_file(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string os_text(os::OsError error) {
  return os::message(error);
}

// Writes `text` to `target` through `temporary` (mode 0600), then secures
// the target. A failed write leaves the temporary behind. The next write
// removes it first and makes it anew, rather than truncating it, so that the
// text never goes into a file whose mode someone else chose: the new file is
// owner-only before its first byte.
std::expected<void, std::string> write_state_file(const fs::path& target, const fs::path& temporary,
                                                  std::string_view text) {
  if (auto removed = os::remove_if_exists(temporary); !removed) {
    return std::unexpected(os_text(removed.error()));
  }
  if (auto written = os::replace_file_through(
          target, temporary, text, os::TemporaryCreate::Exclusive, 0600, os::FailedTemporary::Keep);
      !written) {
    return std::unexpected(os_text(written.error()));
  }
  secure::secure_state_file(target);
  return {};
}

VpnOutcome outcome_of_restore_error(std::string_view code) {
  if (code == kova::vpn_native::kCommandTimeout) return VpnOutcome::Timeout;
  if (code == kova::vpn_native::kRestoreUnverified) return VpnOutcome::Unverified;
  return VpnOutcome::Refused;
}

}  // namespace

namespace secure {

// chmod retrying after a signal is not needed (it is not interruptible), but
// EINTR is tolerated all the same.
void secure_state_file(const fs::path& path) {
  while (::chmod(path.c_str(), 0600) != 0 && errno == EINTR) {
  }
}

std::unexpected<VpnFailure> fail(VpnRuntime& runtime, std::string_view code) {
  runtime.state_.last_error = std::string(code);
  (void)runtime.persist(runtime.state_);
  return std::unexpected(VpnFailure{});
}

std::expected<pid_t, os::OsError> spawn_core(const fs::path& core, const fs::path& config) {
  struct stat info {};
  if (::stat(core.c_str(), &info) == 0) (void)::chmod(core.c_str(), info.st_mode | 0755);
  const std::vector<std::string> argv = {core.string(), "run", "-c", config.string()};
  return os::spawn_process(argv);
}

}  // namespace secure

// ------------------------------------------------------------ projection

VpnScreenFacts VpnStatusProjection::screen_facts() const {
  VpnScreenFacts facts;
  facts.server = server;
  facts.server_label = server_label;
  facts.enabled = enabled;
  facts.running = running;
  facts.core_available = core_available;
  if (last_error) facts.refusal = kova::vpn_rules::VpnRefusal::from_slug(*last_error);
  return facts;
}

// ------------------------------------------------------------ core child

void state::Runtime::start(pid_t pid) {
  state_ = State::Started;
  pid_ = pid;
  status_ = 0;
}

std::expected<bool, VpnFailure> state::Runtime::running() {
  if (state_ != State::Started) return false;
  int status = 0;
  const pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
  if (reaped == 0) return true;
  if (reaped != pid_) return std::unexpected(VpnFailure{});
  state_ = State::Exited;
  status_ = status;
  return false;
}

namespace process {

std::expected<void, VpnFailure> stop_owned_child(state::Runtime& child, int waits,
                                                 std::chrono::milliseconds pause) {
  using State = state::Runtime::State;
  if (child.state_ == State::None) return {};
  if (child.state_ == State::Started) {
    int status = 0;
    pid_t reaped = ::waitpid(child.pid_, &status, WNOHANG);
    if (reaped < 0) return std::unexpected(VpnFailure{});
    if (reaped == 0) {
      if (::kill(child.pid_, SIGKILL) != 0) return std::unexpected(VpnFailure{});
      for (int i = 0; i < waits && reaped == 0; ++i) {
        reaped = ::waitpid(child.pid_, &status, WNOHANG);
        if (reaped < 0) return std::unexpected(VpnFailure{});
        if (reaped == 0) std::this_thread::sleep_for(pause);
      }
      if (reaped == 0) return std::unexpected(VpnFailure{});  // owned VPN child exit unresolved
    }
    child.status_ = status;
  }
  child.state_ = State::None;
  child.pid_ = -1;
  return {};
}

}  // namespace process

// ------------------------------------------------------------ runtime

VpnRuntime::VpnRuntime(fs::path data_dir, VpnSettings settings, VpnState state)
    : data_dir_(std::move(data_dir)), settings_(settings), state_(std::move(state)) {}

void VpnRuntime::event(VpnStep step, VpnOutcome outcome) const {
  node_runtime::diag::ryx_outcome::write(data_dir_, node_runtime::diag::VpnSurface{step, outcome});
}

std::expected<std::unique_ptr<VpnRuntime>, std::string> VpnRuntime::load(fs::path data_dir,
                                                                         VpnSettings settings) {
  const fs::path path = data_dir / kRecordName;
  VpnState state;
  const os::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid() && errno != ENOENT) return std::unexpected(os_text(os::OsError{errno}));
  if (fd.valid()) {
    const auto corrupt = [&data_dir](std::string message) {
      node_runtime::diag::ryx_outcome::write(
          data_dir, node_runtime::diag::VpnSurface{VpnStep::Restore, VpnOutcome::CorruptState});
      return std::unexpected(std::move(message));
    };
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return corrupt(os_text(os::OsError{errno}));
    if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > kMaxRecordBytes) {
      return corrupt("vpn recovery record invalid");
    }
    std::string bytes(kMaxRecordBytes + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return corrupt(os_text(os::OsError{errno}));
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got > kMaxRecordBytes) return corrupt("vpn recovery record oversized");
    bytes.resize(got);
    auto parsed = json::from_text<VpnState>(bytes);
    if (!parsed) return corrupt(parsed.error().text());
    state = *std::move(parsed);
  }
  std::unique_ptr<VpnRuntime> runtime(
      new VpnRuntime(std::move(data_dir), settings, std::move(state)));
  const std::lock_guard lock(runtime->mutex_);
  VpnState& record = runtime->state_;
  if (record.enabled) {
    const auto restored =
        proxy::clear_system_proxy(record.proxy_service, record.proxy_previous, settings.port);
    if (restored) {
      record.enabled = false;
      record.proxy_previous.reset();
      record.last_error = std::string(kInterrupted);
      runtime->event(VpnStep::Restore, VpnOutcome::Interrupted);
    } else {
      record.last_error = std::string(kRestoreFailed);
      runtime->event(VpnStep::Restore, outcome_of_restore_error(restored.error()));
    }
    if (auto persisted = runtime->persist(record); !persisted) {
      return std::unexpected(persisted.error());
    }
  }
  return runtime;
}

std::expected<void, std::string> VpnRuntime::persist(const VpnState& state) const {
  std::error_code error;
  fs::create_directories(data_dir_, error);
  if (error) return std::unexpected(error.message());
  return write_state_file(data_dir_ / kRecordName, data_dir_ / kRecordTemporaryName,
                          json::to_json(state));
}

std::optional<fs::path> VpnRuntime::core_path() const {
  if (const char* named = std::getenv("KOVA_SINGBOX_PATH");
      named != nullptr && base::utf8::is_valid(named) && is_regular_core_file(named)) {
    return fs::path(named);
  }
  const fs::path bundled = data_dir_ / kLaneFolder / kCoreName;
  if (is_regular_core_file(bundled)) return bundled;
  return std::nullopt;
}

std::expected<VpnStatusProjection, VpnFailure> VpnRuntime::status() {
  VpnStatusProjection projection;
  const auto running = child_.running();
  if (!running) return std::unexpected(running.error());
  projection.running = *running;
  projection.core_available = core_path().has_value();
  projection.servers = state_.servers;
  projection.server = state_.server;
  projection.server_label = state_.server_label;
  projection.last_error = state_.last_error;
  projection.enabled = state_.enabled;
  return projection;
}

std::expected<void, VpnFailure> VpnRuntime::stop_core() {
  return process::stop_owned_child(child_, settings_.stop_waits, settings_.stop_pause);
}

std::expected<void, std::string> VpnRuntime::restore_owned_proxy() const {
  if (!state_.enabled) return {};
  return proxy::clear_system_proxy(state_.proxy_service, state_.proxy_previous, settings_.port);
}

bool VpnRuntime::core_accepts() const {
  const os::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(settings_.port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return true;
  }
  if (errno != EINPROGRESS) return false;
  pollfd waiting{fd.get(), POLLOUT, 0};
  if (::poll(&waiting, 1, static_cast<int>(settings_.connect_timeout.count())) != 1) return false;
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

namespace enable {

std::expected<VpnStatusProjection, VpnFailure> enable(VpnRuntime& runtime) {
  VpnState& state = runtime.state_;
  const std::uint16_t port = runtime.settings_.port;
  // 1. The core.
  const std::optional<fs::path> core = runtime.core_path();
  if (!core) return secure::fail(runtime, kCoreMissing);
  const fs::path folder = runtime.data_dir_ / kLaneFolder;
  const fs::path config_path = folder / kConfigName;

  // 2. A leftover core on the port.
  if (const auto listeners = kova::vpn_native::orphan::listening_pids(port);
      listeners && !listeners->empty()) {
    switch (kova::vpn_native::orphan::clear_orphan_core(port, config_path.string(),
                                                        runtime.settings_.orphan)) {
      case kova::vpn_native::OrphanCoreOutcome::PortFree: {
        const auto again = kova::vpn_native::orphan::listening_pids(port);
        if (again && !again->empty()) return secure::fail(runtime, kPortBusy);
        runtime.event(VpnStep::Orphan, VpnOutcome::Ok);
        break;
      }
      case kova::vpn_native::OrphanCoreOutcome::ForeignListener:
        runtime.event(VpnStep::Orphan, VpnOutcome::Busy);
        return secure::fail(runtime, kPortBusyForeign);
      case kova::vpn_native::OrphanCoreOutcome::Undetermined:
        runtime.event(VpnStep::Orphan, VpnOutcome::Refused);
        return secure::fail(runtime, kPortBusy);
      case kova::vpn_native::OrphanCoreOutcome::StillListening:
        runtime.event(VpnStep::Orphan, VpnOutcome::Unverified);
        return secure::fail(runtime, kPortBusy);
    }
  }

  // 3. The previous switch is undone first.
  if (state.enabled) {
    if (!proxy::clear_system_proxy(state.proxy_service, state.proxy_previous, port)) {
      return secure::fail(runtime, kRestoreFailed);
    }
    state.enabled = false;
  }
  // 4.
  state.pid.reset();

  // 5. The subscription, the server and the configuration.
  const auto subscription =
      os::read_file_limited(folder / kSubscriptionName, kMaxSubscriptionBytes);
  if (!subscription) return secure::fail(runtime, kova::vpn_native::kSubscriptionEmpty);
  const auto servers = kova::vpn_native::subscription::parse_subscription(*subscription);
  if (!servers) return secure::fail(runtime, servers.error());
  const kova::vpn_native::VlessServer* chosen =
      kova::vpn_native::subscription::pick_server(*servers, state.preferred_server_host);
  if (chosen == nullptr) return secure::fail(runtime, kova::vpn_native::kSubscriptionEmpty);
  const auto config = kova::vpn_native::config::build_config(*chosen, port);
  if (!config) return secure::fail(runtime, config.error());

  // 6. The configuration file; a failure here leaves the last error alone.
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::unexpected(VpnFailure{});
  if (!write_state_file(config_path, folder / kConfigTemporaryName, *config)) {
    return std::unexpected(VpnFailure{});
  }

  // 7. The core, as our child.
  const auto pid = secure::spawn_core(*core, config_path);
  if (!pid) return secure::fail(runtime, kCoreSpawnFailed);
  runtime.child_.start(*pid);

  // 8. Wait until it accepts connections.
  bool ready = false;
  for (int pass = 0; pass < runtime.settings_.core_wait_passes && !ready; ++pass) {
    std::this_thread::sleep_for(runtime.settings_.core_wait_pause);
    const auto running = runtime.child_.running();
    if (!running) return std::unexpected(VpnFailure{});
    if (!*running) break;
    ready = runtime.core_accepts();
  }
  if (!ready) {
    (void)runtime.stop_core();
    return secure::fail(runtime, kCoreNotListening);
  }

  // 9. The network service; without one the calls below find it themselves.
  std::optional<std::string> service;
  if (auto found = proxy::first_network_service()) service = *std::move(found);

  // 10. Proxies an earlier run left on the tunnel.
  if (proxy::clear_owned_proxy_residue(port) == kova::vpn_native::ResidueOutcome::Failed) {
    (void)runtime.stop_core();
    return secure::fail(runtime, kRestoreFailed);
  }

  // 11. The snapshot.
  const auto snapshot = proxy::read_system_proxy(service);
  if (!snapshot) {
    runtime.event(VpnStep::Snapshot, VpnOutcome::Refused);
    (void)runtime.stop_core();
    return secure::fail(runtime, kova::vpn_native::kProxyReadFailed);
  }
  if (!proxy::validate_proxy_restore(*snapshot)) {
    runtime.event(VpnStep::Snapshot, VpnOutcome::Refused);
    (void)runtime.stop_core();
    return secure::fail(runtime, kova::vpn_native::kSnapshotNotRestorable);
  }

  // 12. The recovery record before the switch.
  state.enabled = true;
  state.proxy_service = service;
  state.proxy_previous = *snapshot;
  if (!runtime.persist(state)) {
    runtime.event(VpnStep::Snapshot, VpnOutcome::Refused);
    state.enabled = false;
    (void)runtime.stop_core();
    return std::unexpected(VpnFailure{});
  }
  runtime.event(VpnStep::Snapshot, VpnOutcome::Ok);

  // 13. The switch.
  if (auto switched = proxy::set_system_proxy(service, port); !switched) {
    (void)runtime.restore_owned_proxy();
    (void)runtime.stop_core();
    return secure::fail(runtime, switched.error());
  }

  // 14. Commit.
  state.server = chosen->host;
  state.preferred_server_host = chosen->host;
  state.server_label = chosen->label;
  state.servers.clear();
  for (const kova::vpn_native::VlessServer& server : *servers) {
    const bool plain_tcp = !server.transport || *server.transport == "tcp";
    state.servers.push_back(VpnServerOption{
        .label = server.label,
        .host = server.host,
        .vision = plain_tcp && server.flow == "xtls-rprx-vision",
        .grpc = server.transport == "grpc",
    });
  }
  state.last_error.reset();
  state.pid = static_cast<std::uint32_t>(runtime.child_.pid());
  if (!runtime.persist(state)) state.last_error = std::string(kStateStoreFailed);
  // 15.
  return runtime.status();
}

}  // namespace enable

namespace disable {

std::expected<VpnStatusProjection, VpnFailure> disable(VpnRuntime& runtime) {
  VpnState& state = runtime.state_;
  if (state.enabled && !proxy::clear_system_proxy(state.proxy_service, state.proxy_previous,
                                                  runtime.settings_.port)) {
    return secure::fail(runtime, kRestoreFailed);
  }
  if (!runtime.stop_core()) return secure::fail(runtime, kStopUnresolved);
  (void)os::remove_if_exists(runtime.data_dir_ / kLaneFolder / kConfigName);
  VpnState next = state;
  next.enabled = false;
  next.proxy_previous.reset();
  next.last_error.reset();
  next.pid.reset();
  if (!runtime.persist(next)) return std::unexpected(VpnFailure{});
  state = std::move(next);
  return runtime.status();
}

}  // namespace disable

std::expected<VpnStatusProjection, VpnFailure> VpnRuntime::read() {
  const std::lock_guard lock(mutex_);
  return status();
}

std::expected<VpnStatusProjection, VpnFailure> VpnRuntime::set_enabled(bool on) {
  std::unique_lock lock(mutex_);
  const std::optional<std::string> before = state_.last_error;
  std::expected<VpnStatusProjection, VpnFailure> result = std::unexpected(VpnFailure{});
  std::optional<VpnOutcome> outcome;
  if (on && child_.started()) {
    const auto running = child_.running();
    if (!running) {
      outcome = VpnOutcome::Refused;
    } else if (*running && state_.enabled) {
      result = status();
      outcome = result ? VpnOutcome::Ok : VpnOutcome::Busy;
    } else if (*running) {
      result = secure::fail(*this, kCleanupRequired);
      outcome = VpnOutcome::Busy;
    }
  }
  if (!outcome) {
    result = on ? enable::enable(*this) : disable::disable(*this);
    if (result) {
      outcome = VpnOutcome::Ok;
    } else {
      const std::optional<std::string>& after = state_.last_error;
      if (!after || after == before) {
        outcome = VpnOutcome::Refused;
      } else if (after == kPortBusy || after == kPortBusyForeign) {
        outcome = VpnOutcome::Busy;
      } else if (after == kova::vpn_native::kCommandTimeout) {
        outcome = VpnOutcome::Timeout;
      } else {
        outcome = VpnOutcome::Refused;
      }
    }
  }
  lock.unlock();
  event(VpnStep::Set, *outcome);
  return result;
}

void VpnRuntime::shutdown() {
  const std::lock_guard lock(mutex_);
  if (disable::disable(*this)) return;
  (void)stop_core();
  state_.last_error = std::string(kShutdownUnresolved);
  (void)persist(state_);
}

VpnState VpnRuntime::state() {
  const std::lock_guard lock(mutex_);
  return state_;
}

void VpnRuntime::edit_state(const std::function<void(VpnState&)>& edit) {
  const std::lock_guard lock(mutex_);
  edit(state_);
}

// ------------------------------------------------------------ lane

VpnLane::VpnLane() : VpnLane(&host_runtime::desktop_data_dir, VpnSettings{}) {}

VpnLane::VpnLane(DataDir data_dir, VpnSettings settings)
    : data_dir_(std::move(data_dir)), settings_(settings) {}

VpnLane::~VpnLane() {
  if (runtime_) runtime_->shutdown();
}

std::expected<VpnRuntime*, std::string> VpnLane::runtime() {
  if (runtime_) return runtime_.get();
  const auto dir = data_dir_();
  if (!dir) return std::unexpected(std::string(kVpnUnavailable));
  auto loaded = VpnRuntime::load(*dir, settings_);
  if (!loaded) return std::unexpected(std::string(kVpnStateDamaged));
  runtime_ = *std::move(loaded);
  return runtime_.get();
}

VpnAnswer VpnLane::read_status() {
  auto runtime = this->runtime();
  if (!runtime) return runtime.error();
  const auto status = (*runtime)->read();
  if (!status) return std::string(kNativeUnavailable);
  return status->screen_facts();
}

VpnAnswer VpnLane::set_enabled(bool on) {
  auto runtime = this->runtime();
  if (!runtime) return runtime.error();
  const auto status = (*runtime)->set_enabled(on);
  if (!status) return std::string(kNativeUnavailable);
  return status->screen_facts();
}

VpnAnswer vpn_read_status(VpnLane& lane) {
  return lane.read_status();
}

VpnAnswer vpn_set_enabled(VpnLane& lane, bool on) {
  return lane.set_enabled(on);
}

// ------------------------------------------------------------ network settings

namespace network_settings {

std::expected<void, os::OsError> open_network_settings() {
  const std::vector<std::string> argv = os::tool_command(
      {"/usr/bin/open", "x-apple.systempreferences:com.apple.Network-Settings.extension"});
  return os::start_unawaited(argv);
}

}  // namespace network_settings

}  // namespace kova::node_host::vpn
