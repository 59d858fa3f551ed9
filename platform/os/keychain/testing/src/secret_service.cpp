/*
 * Runs a message bus and a keyring as child processes in temporary folders. A SecretService makes
 * the bus, or takes the address of one, starts the keyring on it and polls until the Secret
 * Service's name has an owner; teardown stops the processes before it removes their folders. One
 * such service is shared by the whole process and published through environment variables, which
 * must be set before GLib first connects to the session bus. A child or folder that cannot be made
 * leaves an empty value behind, and ready() then stays false.
 */
#include "kova/os/keychain/testing/secret_service.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

extern char** environ;

namespace kova::os::keychain::testing {
namespace {

// posix_spawn wants arrays that end in a null pointer: two texts give three entries. The pointers
// lead into the strings themselves, so texts must outlive the result and stay unchanged while it
// is in use.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Whether a connection to the bus's socket is taken: dbus-daemon binds the
// socket (so its file appears) a moment before it listens, and a client
// that connects in between is refused.
bool private_bus_listens(const std::filesystem::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& path = socket.native();
  // The path must fit together with its closing zero, which the copy below includes: with the 108
  // bytes Linux gives sun_path, 107 characters is the longest path tried.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool taken = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return taken;
}

// mkdtemp replaces the six X's in the string's own buffer, so pattern holds the folder's real name
// afterwards. An empty path tells the caller that no folder was made.
std::filesystem::path make_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kova-bus-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// True once `name` has an owner on the bus at `address` (waits up to ten
// seconds).
bool bus_name_owned(const std::string& address, const std::string& name) {
  // The bus's socket file appears when dbus-daemon binds it, a moment before
  // it listens: a connection refused then is tried again.
  GError* error = nullptr;
  GDBusConnection* connection = nullptr;
  for (int i = 0; i < 500 && connection == nullptr; ++i) {
    // A separate connection, not GLib's shared session bus: that one is fixed at its first use,
    // and the environment may not name this bus yet.
    connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // GLib wants the error slot null at the start of a call, so a failed try clears it before the
    // next.
    g_clear_error(&error);
    if (connection == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (connection == nullptr) return false;
  bool owned = false;
  // The pauses here add up to ten seconds (1000 of 10 ms), after up to five for the connection
  // above (500 of 10 ms).
  for (int i = 0; i < 1000 && !owned; ++i) {
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
    if (reply != nullptr) {
      gboolean has_owner = FALSE;
      g_variant_get(reply, "(b)", &has_owner);
      g_variant_unref(reply);
      owned = has_owner != FALSE;
    }
    g_clear_error(&error);
    if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
  return owned;
}

}  // namespace

// The program is given as a path, not looked up in PATH, and becomes argv[0] ahead of args; env is
// the child's whole environment, with nothing inherited. When the pipe or the spawn fails, pid_
// stays -1 and running() is false.
Child::Child(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& env, const std::string& stdin_text) {
  int in[2] = {-1, -1};
  // Both ends close on exec, so the child keeps just the copy made as descriptor 0. If it
  // inherited the write end too, it would hold its own input open and never see it end.
  if (pipe2(in, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  // The daemons' chatter stays out of the test output.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> argv = args;
  argv.insert(argv.begin(), program);
  std::vector<std::string> envp = env;
  auto argv_ptrs = pointers(argv);
  auto envp_ptrs = pointers(envp);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv_ptrs.data(), envp_ptrs.data()) ==
      0) {
    pid_ = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  if (!stdin_text.empty()) {
    const ssize_t written = write(in[1], stdin_text.data(), stdin_text.size());
    (void)written;
  }
  // Ends the child's input; a child given no text reads end of file at once.
  close(in[1]);
}

Child::Child(Child&& other) noexcept : pid_(other.pid_) {
  other.pid_ = -1;
}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    this->~Child();
    pid_ = other.pid_;
    other.pid_ = -1;
  }
  return *this;
}

// Blocks until the child has exited. A child halted with SIGSTOP must be resumed first, since it
// does not act on SIGTERM while halted.
Child::~Child() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  (void)wait();
}

int Child::wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Once reaped, the number may be given to another process, which the destructor must not signal.
  pid_ = -1;
  // A child that exits with 3 gives 3; one ended by SIGTERM gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// With the folder /tmp/kova-bus-a1b2c3 the address is unix:path=/tmp/kova-bus-a1b2c3/bus. Without
// a folder it stays empty, and SecretService then starts no keyring.
PrivateBus::PrivateBus() : dir_(make_temp_dir()) {
  if (dir_.empty()) return;
  const std::filesystem::path socket = dir_ / "bus";
  address_ = "unix:path=" + socket.string();
  const std::filesystem::path config = dir_ / "bus.conf";
  {
    // The inner block closes the stream, so the config is written out before the daemon starts and
    // reads it.
    std::ofstream out(config);
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>"
        << address_
        << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
  }
  // With --nofork the daemon stays in the spawned process, so daemon_ holds the right pid to
  // signal and reap.
  daemon_ = Child("/usr/bin/dbus-daemon", {"--config-file=" + config.string(), "--nofork"},
                  {"PATH=/usr/bin:/bin"});
  // Returns once the bus takes connections, so that a client that connects
  // at once (sd-bus, which does not try again) is not refused.
  for (int i = 0; i < 500 && !private_bus_listens(socket); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

PrivateBus::~PrivateBus() {
  // Stops and reaps the daemon now; left to the member's own destructor, it would still be running
  // while its folder is removed.
  daemon_ = Child();
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

bool PrivateBus::wait_for_name(const std::string& name) const {
  return bus_name_owned(address_, name);
}

SecretService::SecretService() : own_bus_(std::in_place) {
  // The keyring's home and run folders lie beside the bus's socket and config, and PrivateBus
  // removes them all together.
  dir_ = own_bus_->dir();
  address_ = own_bus_->address();
  if (!address_.empty()) start_keyring();
}

SecretService::SecretService(std::string on_bus) : address_(std::move(on_bus)) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kova-keyring-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return;
  dir_ = pattern;
  start_keyring();
}

SecretService::~SecretService() {
  // The keyring stops first, while its bus and files are still there. A folder that belongs to
  // own_bus_ is left for PrivateBus, whose destructor runs after this body.
  keyring_ = Child();
  std::error_code ignored;
  if (!own_bus_ && !dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

void SecretService::start_keyring() {
  const std::filesystem::path home = dir_ / "home";
  const std::filesystem::path runtime = dir_ / "run";
  std::error_code ignored;
  std::filesystem::create_directories(home, ignored);
  std::filesystem::create_directories(runtime, ignored);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, ignored);
  // Home, data and runtime folders all lie under dir_, which keeps the user's own keyrings out of
  // the tests. With --foreground the pid stays the daemon's, as keyring_pid() needs; --unlock
  // reads the password from standard input.
  keyring_ = Child(
      "/usr/bin/gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"},
      {"PATH=/usr/bin:/bin", "HOME=" + home.string(), "XDG_RUNTIME_DIR=" + runtime.string(),
       "XDG_DATA_HOME=" + (home / ".local/share").string(), "DBUS_SESSION_BUS_ADDRESS=" + address_},
      "kova-test-password");
  // A failed spawn skips the wait for the name.
  ready_ = keyring_.running() && bus_name_owned(address_, "org.freedesktop.secrets");
}

// The count is atomic because GDBus's thread raises it while a test reads it.
struct SilentService::State {
  GDBusConnection* connection = nullptr;
  guint filter = 0;
  std::atomic<int> calls{0};
};

namespace {
// Drops every call that reaches the connection, unanswered; runs on GDBus's
// own thread.
GDBusMessage* swallow_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                            gpointer state) {
  // Outgoing messages and replies pass through; otherwise the constructor would not get its answer
  // to RequestName.
  if (incoming == FALSE ||
      g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    return message;
  }
  ++static_cast<SilentService::State*>(state)->calls;
  // A filter owns the message it is given, so one that is dropped must be released here.
  g_object_unref(message);
  return nullptr;
}
}  // namespace

SilentService::SilentService(const std::string& address) : state_(std::make_unique<State>()) {
  GError* error = nullptr;
  state_->connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_clear_error(&error);
  if (state_->connection == nullptr) return;
  g_dbus_connection_set_exit_on_close(state_->connection, FALSE);
  // Added before the name is requested, so that calls are counted from the moment the name is
  // owned.
  state_->filter =
      g_dbus_connection_add_filter(state_->connection, swallow_calls, state_.get(), nullptr);
  constexpr guint32 kDoNotQueue = 4;
  constexpr guint32 kPrimaryOwner = 1;
  // Without queueing, a name that already has an owner is refused at once instead of being granted
  // later, and ready_ stays false.
  GVariant* reply = g_dbus_connection_call_sync(
      state_->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", kDoNotQueue),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_clear_error(&error);
  if (reply == nullptr) return;
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  ready_ = answer == kPrimaryOwner;
}

SilentService::~SilentService() {
  if (state_->connection == nullptr) return;
  g_dbus_connection_close_sync(state_->connection, nullptr, nullptr);
  g_dbus_connection_remove_filter(state_->connection, state_->filter);
  g_object_unref(state_->connection);
}

int SilentService::calls() const {
  return state_->calls.load();
}

namespace {
// Names the private session bus a test kit made the process's, so that the
// other kit starts its services there: GLib connects a process to its
// session bus once.
constexpr const char* kKitBus = "KOVA_TEST_SESSION_BUS";

// Both variables must hold the same text. If the session address was changed after the kit set its
// mark, the mark no longer counts and a new bus is made.
std::optional<std::string> kit_session_bus() {
  const char* kit = std::getenv(kKitBus);
  const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (kit == nullptr || session == nullptr || std::string_view(kit) != session) return std::nullopt;
  return std::string(kit);
}

// The process's service stops as the process ends. GLib ends a process
// with SIGTERM when its session bus closes, so that signal is ignored from
// then on.
struct StopAtExit {
  void operator()(SecretService* service) const {
    signal(SIGTERM, SIG_IGN);
    delete service;
  }
};

// Empty until use_private_secret_service() fills it. Being a function's static, it is destroyed at
// normal process exit, which runs StopAtExit.
std::unique_ptr<SecretService, StopAtExit>& shared_service() {
  static std::unique_ptr<SecretService, StopAtExit> service;
  return service;
}
}  // namespace

bool use_private_secret_service() {
  auto& service = shared_service();
  if (!service) {
    if (const auto bus = kit_session_bus()) {
      // Both variables already name this bus, so the environment is left as it is.
      service.reset(new SecretService(*bus));
    } else {
      service.reset(new SecretService());
      if (service->ready()) {
        // Reached once the keyring owns its name, so a failed start leaves the process's
        // environment unchanged.
        setenv("DBUS_SESSION_BUS_ADDRESS", service->address().c_str(), 1);
        setenv(kKitBus, service->address().c_str(), 1);
      }
    }
  }
  // The object is kept after a failed start too, so later calls return the same false without a
  // new try.
  return service->ready();
}

const SecretService& private_secret_service() {
  return *shared_service();
}

}  // namespace kova::os::keychain::testing
