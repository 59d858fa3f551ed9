/*
 * Runs a message bus, an Evolution source registry and a calendar factory as child processes over
 * a temporary folder, and reads and changes their test calendar through libecal. PrivateCalendar
 * writes the configuration first, then starts bus, registry and factory in that order, waiting for
 * each one's bus name before going on. use_private_calendar() keeps one such instance for the
 * process and exports its environment; the raw event helpers depend on that, because their shared
 * registry connects to whatever session bus the process has when it is first needed.
 */
#include "kova/os/calendar/testing/private_calendar.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <libecal/libecal.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>

namespace kova::os::calendar::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kRegistry = "/usr/libexec/evolution-source-registry";
constexpr const char* kFactory = "/usr/libexec/evolution-calendar-factory";

// The pointers lead into the strings of `texts`, so the vector must stay alive and unchanged until
// the spawn is done. The closing null is the end mark posix_spawn looks for: two texts give three
// entries.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// A folder that cannot be made shows up as a failed open of the file, so the error code of its
// creation is not looked at.
bool write(const std::filesystem::path& path, const std::string& text) {
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

// The child gets exactly `env` and inherits no variable of this process. `program` has to be a
// path, since posix_spawn does not search PATH. When the spawn fails, pid_ stays -1 and running()
// answers false.
Group::Group(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& env) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The services' chatter stays out of the test output.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child the leader of a new group whose id is its own pid. That is why the
  // other methods can signal -pid_ and reach the child's own children too, without touching the
  // test process.
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<std::string> argv = args;
  argv.insert(argv.begin(), program);
  std::vector<std::string> envp = env;
  auto argv_ptrs = pointers(argv);
  auto envp_ptrs = pointers(envp);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, &attributes, argv_ptrs.data(),
                  envp_ptrs.data()) == 0) {
    pid_ = pid;
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
}

Group::Group(Group&& other) noexcept : pid_(other.pid_) {
  other.pid_ = -1;
}

Group& Group::operator=(Group&& other) noexcept {
  if (this != &other) {
    // The program held so far is ended first; with its pid overwritten it could be neither
    // signalled nor reaped. The program being assigned is already running at this point, as its
    // constructor has spawned it.
    stop();
    pid_ = other.pid_;
    other.pid_ = -1;
  }
  return *this;
}

Group::~Group() {
  stop();
}

// Asks with TERM, polls for the leader's end, then sends KILL to whatever is left of the group,
// even when the leader has gone in good order. It blocks until the leader is reaped.
void Group::stop() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  // A stopped program takes its TERM once it goes on.
  ::kill(-pid_, SIGCONT);
  int status = 0;
  bool reaped = false;
  // 300 polls 10 ms apart give the leader about three seconds to end by itself.
  for (int i = 0; i < 300 && !reaped; ++i) {
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    // An error other than an interruption (ECHILD, say) means there is no child left to wait for,
    // so it counts as reaped.
    reaped = r == pid_ || (r < 0 && errno != EINTR);
    if (!reaped) std::this_thread::sleep_for(10ms);
  }
  ::kill(-pid_, SIGKILL);
  if (!reaped) {
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // Makes a second stop() do nothing. The system may give a reaped pid to another process, so it
  // must not be signalled again.
  pid_ = -1;
}

bool Group::signal(int signal) const {
  // The check on pid_ comes first for a reason: for an empty Group, -pid_ would be 1, and the
  // signal would go to process 1.
  return pid_ > 0 && ::kill(-pid_, signal) == 0;
}

void Group::kill() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  int status = 0;
  // A signal caught by this process can interrupt the wait; without the retry the child would stay
  // behind as a zombie.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

// Any failed step returns early and leaves ready_ false; the destructor cleans up whatever had
// been started by then.
PrivateCalendar::PrivateCalendar(bool with_services, std::string on_bus) {
  // mkdtemp replaces the X's in place, so `pattern` holds the folder's real path afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "kova-eds-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return;
  dir_ = pattern;
  const std::filesystem::path socket = dir_ / "bus";
  address_ = on_bus.empty() ? "unix:path=" + socket.string() : std::move(on_bus);
  // Written in either case, but read only by a bus daemon started below. The policy lets any
  // client own any name, which the services need to claim theirs.
  write(dir_ / "bus.conf",
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n  <type>session</type>\n  <listen>" +
            address_ +
            "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
            "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
            "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n"
            "</busconfig>\n");
  // Lies under the XDG_CONFIG_HOME that environment() names. The registry takes a source's uid
  // from its file name, so kova-test.source becomes "kova-test"; both files must be in place
  // before the registry starts.
  const std::filesystem::path sources = dir_ / "config/evolution/sources";
  write(sources / (std::string(kTestCalendar) + ".source"),
        "[Data Source]\nDisplayName=Кова тест\nEnabled=true\nParent=local-stub\n\n"
        "[Calendar]\nBackendName=local\nColor=#3465a4\nSelected=true\n");
  // The birthdays calendar would open the address books, which these tests
  // do not run.
  write(sources / "birthdays.source",
        "[Data Source]\nDisplayName=Birthdays\nEnabled=false\nParent=contacts-stub\n\n"
        "[Calendar]\nBackendName=contacts\nSelected=false\n");
  std::error_code ignored;
  std::filesystem::create_directories(dir_ / "run", ignored);
  std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all, ignored);
  // `on_bus` may have been moved from by now, so the address tells whether the bus is ours to
  // start. With a given bus, bus_ stays empty and stopping it later does nothing.
  if (address_ == "unix:path=" + socket.string()) {
    // With --nofork the daemon remains the very process that was spawned, so bus_ holds the right
    // pid to signal and reap.
    bus_ =
        Group("/usr/bin/dbus-daemon", {"--config-file=" + (dir_ / "bus.conf").string(), "--nofork"},
              {"PATH=/usr/bin:/bin"});
  }
  // The bus owns this name itself, so it is found as soon as the daemon accepts connections.
  if (!wait_for_name("org.freedesktop.DBus")) return;
  ready_ = !with_services || start_services();
}

PrivateCalendar::~PrivateCalendar() {
  // The services go before the bus they are connected to, and the folder goes last, when nothing
  // started here writes to it any more. dir_ is empty if mkdtemp failed, and then nothing is
  // removed.
  stop_services();
  bus_.stop();
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

std::vector<std::string> PrivateCalendar::environment() const {
  return {"DBUS_SESSION_BUS_ADDRESS=" + address_, "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
          "XDG_DATA_HOME=" + (dir_ / "data").string(),
          "XDG_CACHE_HOME=" + (dir_ / "cache").string(),
          "XDG_RUNTIME_DIR=" + (dir_ / "run").string()};
}

std::vector<std::string> PrivateCalendar::service_environment() const {
  std::vector<std::string> env = environment();
  env.push_back("HOME=" + dir_.string());
  env.push_back("PATH=/usr/bin:/bin");
  env.push_back("GSETTINGS_BACKEND=memory");
  // The services inherit nothing, so the test's time zone has to be handed on explicitly.
  if (const char* zone = std::getenv("TZ")) env.push_back(std::string("TZ=") + zone);
  return env;
}

bool PrivateCalendar::start_services() {
  registry_ = Group(kRegistry, {"--disable-migration"}, service_environment());
  // The factory gets its calendars from the registry, so it is started only once the registry's
  // name is on the bus.
  if (!wait_for_name("org.gnome.evolution.dataserver.Sources5")) return false;
  return start_factory();
}

bool PrivateCalendar::start_factory() {
  // A factory still held in factory_ would be stopped only after the new one was spawned, so stop
  // or kill the old one before calling this.
  factory_ = Group(kFactory, {"--keep-running", "--backend-per-process=0"}, service_environment());
  return wait_for_name("org.gnome.evolution.dataserver.Calendar8");
}

void PrivateCalendar::kill_factory() {
  // Leaves factory_ empty; start_factory() brings the factory back.
  factory_.kill();
}

bool PrivateCalendar::pause_factory() {
  return factory_.signal(SIGSTOP);
}

bool PrivateCalendar::resume_factory() {
  // False when the factory has been stopped or killed in the meantime, as its Group is then empty.
  return factory_.signal(SIGCONT);
}

bool PrivateCalendar::pause_registry() {
  return registry_.signal(SIGSTOP);
}

bool PrivateCalendar::resume_registry() {
  return registry_.signal(SIGCONT);
}

void PrivateCalendar::stop_services() {
  factory_.stop();
  registry_.stop();
}

// Opens a connection of its own by address instead of asking GLib for the session bus, which would
// settle the process's shared connection for good.
bool PrivateCalendar::wait_for_name(const std::string& name) const {
  GError* error = nullptr;
  GDBusConnection* connection = nullptr;
  // The bus may have been spawned a moment ago and not have its socket yet, so connecting is tried
  // up to 500 times, 10 ms apart.
  for (int i = 0; i < 500 && connection == nullptr; ++i) {
    connection = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // GLib wants a null error at the start of each call, so it is cleared before every new try.
    g_clear_error(&error);
    if (connection == nullptr) std::this_thread::sleep_for(10ms);
  }
  if (connection == nullptr) return false;
  bool owned = false;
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
    if (!owned) std::this_thread::sleep_for(10ms);
  }
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
  return owned;
}

namespace {
// The process's service stops as the process ends. GLib ends a process
// with SIGTERM when a bus connection of its own closes, so that signal is
// ignored from then on.
struct StopAtExit {
  void operator()(PrivateCalendar* calendar) const {
    signal(SIGTERM, SIG_IGN);
    delete calendar;
  }
};

// Empty until use_private_calendar() fills it. As a static of this function it is destroyed at
// normal process exit, which runs StopAtExit.
std::unique_ptr<PrivateCalendar, StopAtExit>& shared_calendar() {
  static std::unique_ptr<PrivateCalendar, StopAtExit> calendar;
  return calendar;
}

// Names the private session bus a test kit made the process's, so that the
// other kit starts its services there: GLib connects a process to its
// session bus once.
constexpr const char* kKitBus = "KOVA_TEST_SESSION_BUS";

std::string kit_session_bus() {
  const char* kit = std::getenv(kKitBus);
  const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // The kit's bus counts only while it still is the session bus. If the session address has been
  // changed or unset since, the answer is empty and a new bus is started.
  if (kit == nullptr || session == nullptr || std::string_view(kit) != session) return {};
  return kit;
}
}  // namespace

// The instance is kept even when it failed to start, so later calls answer false without another
// try. Call it before anything in the process connects to the session bus, since the exported
// address has no effect on a connection already made.
bool use_private_calendar() {
  auto& calendar = shared_calendar();
  if (!calendar) {
    std::string bus = kit_session_bus();
    const bool own_bus = bus.empty();
    calendar.reset(new PrivateCalendar(true, std::move(bus)));
    if (calendar->ready()) {
      if (own_bus) setenv(kKitBus, calendar->address().c_str(), 1);
      for (const std::string& pair : calendar->environment()) {
        // Cuts at the first '=' because the value can hold more:
        // "DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/x/bus" gives the value "unix:path=/tmp/x/bus".
        const auto eq = pair.find('=');
        setenv(pair.substr(0, eq).c_str(), pair.substr(eq + 1).c_str(), 1);
      }
      // GSettings in memory: dconf would keep a bus connection of its own.
      setenv("GSETTINGS_BACKEND", "memory", 1);
    }
    return calendar->ready();
  }
  // Reached after stop_services(): the bus and the folder are still there, so starting the
  // services is enough.
  if (calendar->ready() && !calendar->services_running()) return calendar->start_services();
  return calendar->ready();
}

WithoutDesktopCalendar::WithoutDesktopCalendar() {
  if (const auto& calendar = shared_calendar(); calendar && calendar->ready()) {
    // taken_ stays empty on this path, so the destructor restores no variables and the services
    // remain stopped.
    calendar->stop_services();
    return;
  }
  const auto take = [this](const char* name) {
    const char* value = std::getenv(name);
    // A variable that was not set is not recorded, so the destructor does not create it.
    if (value == nullptr) return;
    // The value is copied before unsetenv, which may invalidate the pointer getenv gave.
    taken_.emplace_back(name, value);
    unsetenv(name);
  };
  take("DBUS_SESSION_BUS_ADDRESS");
  // A bus socket in the runtime folder names the session bus too.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
    std::error_code ignored;
    if (std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", ignored)) {
      take("XDG_RUNTIME_DIR");
    }
  }
}

WithoutDesktopCalendar::~WithoutDesktopCalendar() {
  for (const auto& [name, value] : taken_) setenv(name.c_str(), value.c_str(), 1);
}

PrivateCalendar& private_calendar() {
  // Needs an earlier use_private_calendar(); before that the pointer is null. FactoryPaused comes
  // through here as well.
  return *shared_calendar();
}

namespace {

// The test calendar's client, with the registry it came from.
struct TestClient {
  ESourceRegistry* registry = shared();
  ESource* source =
      registry != nullptr ? e_source_registry_ref_source(registry, kTestCalendar) : nullptr;
  EClient* client = source != nullptr
                        ? e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                                                    static_cast<guint32>(-1), nullptr, nullptr)
                        : nullptr;
  TestClient() = default;
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;
  ~TestClient() {
    if (client != nullptr) g_object_unref(client);
    if (source != nullptr) g_object_unref(source);
  }
  // One registry for the process, kept: GIO leaves memory behind when one
  // is let go.
  static ESourceRegistry* shared() {
    // Runs once, so a null from a failed first try is kept too. The private calendar must be in
    // use before the first call.
    static ESourceRegistry* kept = e_source_registry_new_sync(nullptr, nullptr);
    return kept;
  }
};

}  // namespace

std::string create_raw_event(const std::string& vevent) {
  TestClient test;
  if (test.client == nullptr) return {};
  ICalComponent* comp = i_cal_component_new_from_string(vevent.c_str());
  if (comp == nullptr) return {};
  gchar* uid = nullptr;
  std::string made;
  if (e_cal_client_create_object_sync(E_CAL_CLIENT(test.client), comp, E_CAL_OPERATION_FLAG_NONE,
                                      &uid, nullptr, nullptr)) {
    // The uid is the one the calendar reports for the new event: "abc" gives "kova-test/abc".
    made = std::string(kTestCalendar) + "/" + uid;
  }
  g_free(uid);
  g_object_unref(comp);
  return made;
}

std::string stored_ical(const std::string& identifier) {
  // Everything after the first slash is the uid, so "kova-test/a/b" gives "a/b". The part before
  // it is not compared with anything; the lookup goes to the test calendar in any case.
  const auto slash = identifier.find('/');
  if (slash == std::string::npos) return {};
  TestClient test;
  if (test.client == nullptr) return {};
  // The event with its occurrences changed apart from it.
  GSList* comps = nullptr;
  std::string text;
  if (e_cal_client_get_objects_for_uid_sync(E_CAL_CLIENT(test.client),
                                            identifier.substr(slash + 1).c_str(), &comps, nullptr,
                                            nullptr)) {
    for (GSList* item = comps; item != nullptr; item = item->next) {
      gchar* spelled = e_cal_component_get_as_string(static_cast<ECalComponent*>(item->data));
      // The texts are joined one after another, so a series with one changed occurrence gives two
      // components in the result.
      if (spelled != nullptr) text += spelled;
      g_free(spelled);
    }
    g_slist_free_full(comps, g_object_unref);
  }
  return text;
}

bool remove_raw_event(const std::string& identifier) {
  const auto slash = identifier.find('/');
  if (slash == std::string::npos) return false;
  TestClient test;
  if (test.client == nullptr) return false;
  // No recurrence id together with E_CAL_OBJ_MOD_ALL removes the whole series, not one occurrence.
  return e_cal_client_remove_object_sync(
             E_CAL_CLIENT(test.client), identifier.substr(slash + 1).c_str(), nullptr,
             E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE, nullptr, nullptr) != FALSE;
}

bool retitle_test_calendar(const std::string& title) {
  TestClient test;
  if (test.source == nullptr) return false;
  // Changes this process's copy only; the write that follows sends it to the registry.
  e_source_set_display_name(test.source, title.c_str());
  return e_source_write_sync(test.source, nullptr, nullptr) != FALSE;
}

bool add_local_calendar(const std::string& uid, const std::string& title) {
  ESourceRegistry* registry = TestClient::shared();
  if (registry == nullptr) return false;
  ESource* source = e_source_new_with_uid(uid.c_str(), nullptr, nullptr);
  if (source == nullptr) return false;
  e_source_set_display_name(source, title.c_str());
  e_source_set_parent(source, "local-stub");
  // The extension is created on this first request, and its presence is what makes the source a
  // calendar.
  auto* backend =
      static_cast<ESourceBackend*>(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
  e_source_backend_set_backend_name(backend, "local");
  const bool added =
      e_source_registry_commit_source_sync(registry, source, nullptr, nullptr) != FALSE;
  // Drops the reference from creation, whether or not the commit worked.
  g_object_unref(source);
  return added;
}

bool remove_local_calendar(const std::string& uid) {
  ESourceRegistry* registry = TestClient::shared();
  if (registry == nullptr) return false;
  ESource* source = e_source_registry_ref_source(registry, uid.c_str());
  // An unknown uid ends here, so removing a calendar twice answers false the second time.
  if (source == nullptr) return false;
  const bool removed = e_source_remove_sync(source, nullptr, nullptr) != FALSE;
  g_object_unref(source);
  return removed;
}

bool create_raw_events(const std::vector<std::string>& vevents) {
  TestClient test;
  if (test.client == nullptr) return false;
  GSList* comps = nullptr;
  for (const std::string& text : vevents) {
    ICalComponent* comp = i_cal_component_new_from_string(text.c_str());
    if (comp == nullptr) {
      // One text that cannot be parsed refuses the whole batch before anything is created; the
      // components gathered so far are released.
      g_slist_free_full(comps, g_object_unref);
      return false;
    }
    // Prepending takes constant time but reverses the order: texts A, B, C are sent as C, B, A.
    comps = g_slist_prepend(comps, comp);
  }
  GSList* uids = nullptr;
  const bool made =
      e_cal_client_create_objects_sync(E_CAL_CLIENT(test.client), comps, E_CAL_OPERATION_FLAG_NONE,
                                       &uids, nullptr, nullptr) != FALSE;
  // The new uids come back as a list the caller owns. They are not used here, only released.
  g_slist_free_full(uids, g_free);
  g_slist_free_full(comps, g_object_unref);
  return made;
}

std::optional<std::size_t> bare_read(std::int64_t from, std::int64_t to) {
  // Never deleted, so repeated reads do not include the cost of connecting. A failed connection is
  // kept as well, and later calls then give none.
  static TestClient* kept = new TestClient();
  if (kept->client == nullptr) return std::nullopt;
  gchar* first = isodate_from_time_t(static_cast<time_t>(from));
  gchar* last = isodate_from_time_t(static_cast<time_t>(to));
  // The times are written in UTC: from 0 to 86400 asks for (occur-in-time-range? (make-time
  // "19700101T000000Z") (make-time "19700102T000000Z")).
  const std::string query = std::string("(occur-in-time-range? (make-time \"") + first +
                            "\") (make-time \"" + last + "\"))";
  g_free(first);
  g_free(last);
  GSList* comps = nullptr;
  if (!e_cal_client_get_object_list_as_comps_sync(E_CAL_CLIENT(kept->client), query.c_str(), &comps,
                                                  nullptr, nullptr)) {
    return std::nullopt;
  }
  // An empty list counts as 0, which keeps "nothing in the range" apart from the failure above.
  const std::size_t count = g_slist_length(comps);
  g_slist_free_full(comps, g_object_unref);
  return count;
}

}  // namespace kova::os::calendar::testing
