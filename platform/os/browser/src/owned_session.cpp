// The owned browser session: starting the browser and finding its DevTools
// port, the process-wide registry, revocation, the lifetime thread, and the
// end of the browser and of its profile folder.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "kova/base/utf8.h"
#include "kova/os/browser/browser.h"
#include "kova/os/browser/internal/session.h"
#include "kova/os/process.h"

namespace kova::os::browser {

namespace internal {

namespace {

constexpr std::size_t kMaxSessions = 4;
constexpr std::size_t kMaxRevoked = 256;
constexpr std::size_t kMaxPortFileBytes = 4096;
constexpr auto kPortDiscoveryLimit = std::chrono::seconds(15);
constexpr auto kPortPoll = std::chrono::milliseconds(50);
constexpr auto kLifetimePoll = std::chrono::milliseconds(100);
constexpr std::string_view kLifetimeThreadName = "kova-browser-lifetime";
// Thread names hold at most 15 bytes on Linux: longer ones are cut.
constexpr std::size_t kThreadNameBytes = 15;

// Preferred first: Edge whenever it is installed, then Chrome, then Chromium.
constexpr std::array<const char*, 3> kBrowserNames = {"Microsoft Edge", "Google Chrome",
                                                      "Chromium"};

// The daemon's variables a browser may see; the rest of its environment is
// not passed on. The last five let a browser on Linux reach the desktop.
constexpr std::array<const char*, 24> kPassedVariables = {"SystemRoot",
                                                          "windir",
                                                          "ComSpec",
                                                          "NUMBER_OF_PROCESSORS",
                                                          "PROCESSOR_ARCHITECTURE",
                                                          "PATH",
                                                          "TEMP",
                                                          "TMP",
                                                          "USERPROFILE",
                                                          "HOMEDRIVE",
                                                          "HOMEPATH",
                                                          "APPDATA",
                                                          "LOCALAPPDATA",
                                                          "PROGRAMFILES",
                                                          "USERNAME",
                                                          "USERDOMAIN",
                                                          "HOME",
                                                          "TMPDIR",
                                                          "USER",
                                                          "DISPLAY",
                                                          "WAYLAND_DISPLAY",
                                                          "XAUTHORITY",
                                                          "XDG_RUNTIME_DIR",
                                                          "DBUS_SESSION_BUS_ADDRESS"};

std::atomic<std::int64_t> clock_offset_ns{0};

struct Registry {
  std::mutex mutex;
  // A null session is a start in progress.
  std::map<contracts::Uuid, std::shared_ptr<OwnedSession>> sessions;
};
Registry& registry() {
  static Registry instance;
  return instance;
}

struct RevokedList {
  std::mutex mutex;
  std::deque<contracts::Uuid> ids;  // oldest first
};
RevokedList& revoked_list() {
  static RevokedList instance;
  return instance;
}

struct SpawnGates {
  std::mutex mutex;
  std::set<contracts::Uuid> ids;
};
SpawnGates& spawn_gates() {
  static SpawnGates instance;
  return instance;
}

// Holds one id in the spawn gate set for the length of a start.
class SpawnGate {
 public:
  static std::optional<SpawnGate> enter(const contracts::Uuid& id) {
    SpawnGates& gates = spawn_gates();
    const std::lock_guard lock(gates.mutex);
    if (!gates.ids.insert(id).second) return std::nullopt;
    return SpawnGate(id);
  }
  SpawnGate(SpawnGate&& other) noexcept : id_(std::exchange(other.id_, std::nullopt)) {}
  SpawnGate(const SpawnGate&) = delete;
  SpawnGate& operator=(const SpawnGate&) = delete;
  SpawnGate& operator=(SpawnGate&&) = delete;
  ~SpawnGate() {
    if (!id_) return;
    SpawnGates& gates = spawn_gates();
    const std::lock_guard lock(gates.mutex);
    gates.ids.erase(*id_);
  }

 private:
  explicit SpawnGate(const contracts::Uuid& id) : id_(id) {}
  std::optional<contracts::Uuid> id_;
};

void forget_revocation(const contracts::Uuid& id) {
  RevokedList& list = revoked_list();
  const std::lock_guard lock(list.mutex);
  std::erase(list.ids, id);
}

void remove_session(const contracts::Uuid& id) {
  Registry& reg = registry();
  const std::lock_guard lock(reg.mutex);
  reg.sessions.erase(id);
}

bool regular_file(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The program that stands for the named browser's application.
std::string browser_program(std::string_view name) {
  std::string mac = "/Applications/";
  mac.append(name).append(".app/Contents/MacOS/").append(name);
  return os::tool_program(mac);
}

// The first installed browser in the order of preference.
std::optional<std::string> browser_path() {
  for (const char* name : kBrowserNames) {
    std::string program = browser_program(name);
    if (regular_file(program)) return program;
  }
  return std::nullopt;
}

std::vector<std::string> copy_environment() {
  std::vector<std::string> environment;
  for (const char* name : kPassedVariables) {
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
  }
  return environment;
}

std::uint16_t seconds_left(const OwnedSession& session, std::uint16_t max_seconds) {
  const auto left =
      std::chrono::duration_cast<std::chrono::seconds>(session.deadline - monotonic_now());
  const auto whole = std::clamp<std::int64_t>(left.count(), 0, max_seconds);
  return static_cast<std::uint16_t>(whole);
}

OwnedSessionInfo info_of(const OwnedSession& session, std::uint16_t max_seconds) {
  return {.browser_pid = session.browser_pid,
          .cdp_port = session.cdp_port,
          .session_seconds = seconds_left(session, max_seconds)};
}

// Creates the profile folder afresh, private to the user. Whatever stood at
// its path is removed first; a path that is still taken afterwards (another
// user's folder, a link planted in the moment between) is refused.
bool make_profile_folder(const std::string& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  if (::mkdir(folder.c_str(), 0700) != 0) return false;
  const UniqueFd made(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (!made.valid() || ::fstat(made.get(), &status) != 0 || status.st_uid != ::geteuid()) {
    return false;
  }
  return ::fchmod(made.get(), 0700) == 0;
}

// Removes the profile folder. The browser's helpers, told to end with the
// group, may still write into it for a moment, so a removal that leaves
// something behind is tried again a few times.
void remove_profile_folder(const std::string& folder) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!std::filesystem::exists(std::filesystem::symlink_status(folder, ignored))) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The DevTools port the browser wrote into its profile folder, if it wrote
// a usable one yet.
std::optional<std::uint16_t> read_port_file(const std::string& folder) {
  const UniqueFd file(::open((folder + "/DevToolsActivePort").c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return std::nullopt;
  std::string text;
  char buffer[1024];
  while (text.size() <= kMaxPortFileBytes) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (text.size() > kMaxPortFileBytes || !base::utf8::is_valid(text)) return std::nullopt;
  std::string_view line = std::string_view(text).substr(0, text.find('\n'));
  if (line.size() < text.size() && line.ends_with('\r')) line.remove_suffix(1);
  if (line.empty()) return std::nullopt;
  if (!std::ranges::all_of(line, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // Leading zeros do not change the number; past them, more than five
  // digits is beyond any port.
  const std::size_t first = line.find_first_not_of('0');
  line.remove_prefix(first == std::string_view::npos ? line.size() : first);
  if (line.size() > 5) return std::nullopt;
  std::uint32_t port = 0;
  for (const char c : line) port = port * 10 + static_cast<std::uint32_t>(c - '0');
  if (port == 0 || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

// Whether the browser has exited (reaping it); an error of the wait counts
// as still running.
bool exited(Child& child) {
  if (child.status) return true;
  int status = 0;
  const pid_t done = ::waitpid(child.pid, &status, WNOHANG);
  if (done != child.pid) return false;
  child.status = status;
  return true;
}

// Tells the browser's whole process group to end, then kills and reaps the
// browser itself.
void terminate_browser(Child& child) {
  if (child.pid <= 0) return;
  (void)::kill(-child.pid, SIGTERM);
  if (child.status) return;
  (void)::kill(child.pid, SIGKILL);
  int status = 0;
  pid_t done = -1;
  do {
    done = ::waitpid(child.pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  if (done == child.pid) child.status = status;
}

// Whether a process of `group` is still running (zombies, which nobody may
// reap soon once orphaned, do not count).
bool group_running(pid_t group) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const UniqueFd file(::open((entry.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) continue;
    char buffer[512];
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer - 1);
    if (got <= 0) continue;
    const std::string_view stat(buffer, static_cast<std::size_t>(got));
    // "pid (comm) state ppid pgrp ...": comm may hold anything, so the
    // fields are read after its last parenthesis.
    const std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos || close + 2 >= stat.size()) continue;
    const char state = stat[close + 2];
    std::string_view rest = stat.substr(close + 3);
    long fields[2] = {0, 0};
    for (long& field : fields) {
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      const std::size_t end = std::min(rest.find(' '), rest.size());
      field = std::strtol(std::string(rest.substr(0, end)).c_str(), nullptr, 10);
      rest.remove_prefix(end);
    }
    if (fields[1] == group && state != 'Z' && state != 'X') return true;
  }
  return false;
}

// Gives the processes left in the browser's group (its helpers, told to end
// with the group) a second to go, then kills what remains.
void end_group_stragglers(pid_t group) {
  if (group <= 0) return;
  for (int wait = 0; wait < 50; ++wait) {
    if (!group_running(group)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  (void)::kill(-group, SIGKILL);
}

void watch_session_lifetime(const std::string& folder, const std::shared_ptr<OwnedSession>& session,
                            const contracts::Uuid& id) {
  const std::string name(kLifetimeThreadName.substr(0, kThreadNameBytes));
  (void)::pthread_setname_np(::pthread_self(), name.c_str());
  for (;;) {
    if (session->revoked.load(std::memory_order_acquire)) break;
    if (monotonic_now() >= session->deadline) break;
    {
      const std::lock_guard lock(session->child_mutex);
      if (exited(session->child)) break;
    }
    std::this_thread::sleep_for(kLifetimePoll);
  }
  {
    const std::lock_guard lock(session->child_mutex);
    terminate_browser(session->child);
  }
  end_group_stragglers(static_cast<pid_t>(session->browser_pid));
  // The folder goes before the entry: once the entry is gone a new start may
  // make the folder afresh, and must not lose it to this thread.
  remove_profile_folder(folder);
  remove_session(id);
}

}  // namespace

Instant monotonic_now() noexcept {
  return std::chrono::steady_clock::now() +
         std::chrono::nanoseconds(clock_offset_ns.load(std::memory_order_relaxed));
}

void set_clock_offset(std::chrono::nanoseconds offset) noexcept {
  clock_offset_ns.store(offset.count(), std::memory_order_relaxed);
}

bool OwnedSession::live() const noexcept {
  return !revoked.load(std::memory_order_acquire) && monotonic_now() < deadline;
}

std::shared_ptr<OwnedSession> live_session(const contracts::Uuid& id) {
  Registry& reg = registry();
  const std::lock_guard lock(reg.mutex);
  const auto found = reg.sessions.find(id);
  if (found == reg.sessions.end() || !found->second || !found->second->live()) return nullptr;
  return found->second;
}

bool is_revoked(const contracts::Uuid& id) {
  RevokedList& list = revoked_list();
  const std::lock_guard lock(list.mutex);
  return std::find(list.ids.begin(), list.ids.end(), id) != list.ids.end();
}

bool has_entry(const contracts::Uuid& id) {
  Registry& reg = registry();
  const std::lock_guard lock(reg.mutex);
  return reg.sessions.contains(id);
}

std::string profile_folder(const contracts::Uuid& id) {
  std::filesystem::path base;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && runtime[0] == '/') {
    base = runtime;
  } else {
    std::error_code error;
    base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
  }
  return (base / ("kova-browser-" + id.to_string())).string();
}

}  // namespace internal

using internal::OwnedSession;

const contracts::Uuid& bridge_session() noexcept {
  static const contracts::Uuid id = contracts::Uuid::new_v5(
      contracts::Uuid(contracts::Uuid::Bytes{0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1, 0x80,
                                             0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8}),
      "kova.bridge.session");
  return id;
}

std::optional<OwnedSessionInfo> start_owned_session(std::uint16_t max_seconds) {
  using namespace internal;
  const contracts::Uuid& id = bridge_session();
  forget_revocation(id);
  if (max_seconds == 0) return std::nullopt;
  if (const auto running = live_session(id)) return info_of(*running, max_seconds);
  const std::optional<std::string> program = browser_path();
  if (is_revoked(id)) return std::nullopt;
  std::optional<SpawnGate> gate = SpawnGate::enter(id);
  if (!gate) return std::nullopt;
  {
    Registry& reg = registry();
    const std::lock_guard lock(reg.mutex);
    if (const auto found = reg.sessions.find(id); found != reg.sessions.end()) {
      if (found->second && found->second->live()) return info_of(*found->second, max_seconds);
      return std::nullopt;
    }
    if (reg.sessions.size() >= kMaxSessions) return std::nullopt;
    reg.sessions.emplace(id, nullptr);
  }
  // The browser chosen before the placeholder went in must still be there.
  if (!program || !regular_file(*program)) {
    remove_session(id);
    return std::nullopt;
  }
  const std::string folder = profile_folder(id);
  if (!make_profile_folder(folder)) {
    remove_session(id);
    return std::nullopt;
  }
  const std::vector<std::string> argv = {*program,
                                         "--remote-debugging-port=0",
                                         "--remote-debugging-address=127.0.0.1",
                                         "--no-first-run",
                                         "--no-default-browser-check",
                                         "--disable-sync",
                                         "--disable-extensions",
                                         "--disable-background-networking",
                                         "--user-data-dir=" + folder,
                                         "about:blank"};
  const std::vector<std::string> environment = copy_environment();
  const auto spawned =
      os::spawn_process(argv, {}, {.environment = &environment, .own_group = true});
  if (!spawned) {
    remove_session(id);
    return std::nullopt;
  }
  Child child{.pid = *spawned, .status = std::nullopt};
  const Instant limit = monotonic_now() + kPortDiscoveryLimit;
  std::optional<std::uint16_t> port;
  while (!is_revoked(id) && monotonic_now() < limit && !exited(child)) {
    port = read_port_file(folder);
    if (port) break;
    std::this_thread::sleep_for(kPortPoll);
  }
  if (!port) {
    terminate_browser(child);
    remove_session(id);
    return std::nullopt;
  }
  auto session = std::make_shared<OwnedSession>();
  session->deadline = monotonic_now() + std::chrono::seconds(max_seconds);
  session->child = child;
  session->browser_pid = static_cast<std::uint32_t>(child.pid);
  session->cdp_port = *port;
  {
    Registry& reg = registry();
    const std::lock_guard lock(reg.mutex);
    reg.sessions.insert_or_assign(id, session);
  }
  try {
    std::thread(watch_session_lifetime, folder, session, id).detach();
  } catch (const std::system_error&) {
    session->revoked.store(true);
    {
      const std::lock_guard lock(session->child_mutex);
      terminate_browser(session->child);
    }
    remove_session(id);
    return std::nullopt;
  }
  return info_of(*session, max_seconds);
}

void revoke(const contracts::Uuid& session) {
  using namespace internal;
  {
    RevokedList& list = revoked_list();
    const std::lock_guard lock(list.mutex);
    if (std::find(list.ids.begin(), list.ids.end(), session) == list.ids.end()) {
      if (list.ids.size() >= kMaxRevoked) list.ids.pop_front();
      list.ids.push_back(session);
    }
  }
  Registry& reg = registry();
  const std::lock_guard lock(reg.mutex);
  if (const auto found = reg.sessions.find(session); found != reg.sessions.end() && found->second) {
    found->second->revoked.store(true);
  }
}

}  // namespace kova::os::browser
