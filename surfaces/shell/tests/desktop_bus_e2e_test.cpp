// The app on its own X server and a private session bus: a stand-in
// StatusNotifierWatcher sees the status item register, and the item's
// exported menu reads as the app builds it, its login check following the
// autostart entry; the global hot keys reach the node through the X
// server's grabs, or without an X server through a stand-in desktop portal's
// global shortcuts; logind's sleep and wake on a private system bus stop the
// assistant and renew the connection.
#include <sys/prctl.h>
#include <systemd/sd-bus.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kova/link/door.h"
#include "kova/os/dbus.h"
#include "kova/os/keychain/testing/secret_service.h"
#include "kova/shell/portal_look.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/xvfb.h"
#include "kova_test_paths.h"

namespace kova::shell {
namespace desktop_bus_e2e_test {

using namespace std::chrono_literals;

// Polls `done` every 50 ms, on top of the time `done` itself takes, until it returns true or
// `limit` has passed. `done` runs at least once, and the limit is checked only between calls, so a
// slow call is never cut short. Callers also use `done` to act again on each round, such as
// pressing a key, so it must bear being repeated.
template <class Done>
bool within(std::chrono::seconds limit, Done done) {
  // The steady clock keeps the limit right even when the system time is changed during the wait.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// A service of the test's own on a bus: its objects answer on a thread of
// their own until it is dropped.
class BusService {
 public:
  // Tries to connect up to 200 times, 20 ms apart, so a bus daemon that is still starting gets
  // about four seconds. On failure `bus_` stays empty and raw() returns null, which the tests
  // check before they use it.
  explicit BusService(const std::string& address) {
    for (int i = 0; i < 200 && !bus_; ++i) {
      auto connection = os::dbus::Connection::at(address);
      if (connection) {
        bus_.emplace(std::move(*connection));
      } else {
        std::this_thread::sleep_for(20ms);
      }
    }
  }
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;
  // The thread uses `bus_` and `stopping_`, so it has to be joined before the members are
  // destroyed.
  ~BusService() { stop(); }

  [[nodiscard]] sd_bus* raw() const { return bus_ ? bus_->raw() : nullptr; }

  // Serves the objects added so far under `name`.
  bool serve(const char* name) {
    // With no flags the request fails when another connection already owns the name, so a true
    // result means that calls to `name` arrive here. The name is taken before the thread starts,
    // while the caller is still the only user of the connection.
    if (raw() == nullptr || sd_bus_request_name(raw(), name, 0) < 0) return false;
    thread_ = std::thread([this] {
      // From here on the connection belongs to this thread. Objects have to be added before
      // serve(), because an sd_bus connection is not meant for use by two threads at once.
      while (!stopping_) {
        const int r = sd_bus_process(raw(), nullptr);
        if (r < 0) break;
        // Nothing is left to process, so wait for traffic, but for no more than 50,000 µs. That
        // bound is what lets the loop notice `stopping_` on a silent bus: stop() returns after
        // about 50 ms at worst, plus any handler still running.
        if (r == 0) sd_bus_wait(raw(), 50'000);
      }
    });
    return true;
  }
  // Ends only the thread: the connection stays open and keeps its name, so the caller may then use
  // raw() from its own thread. A second call, such as the destructor's, finds nothing to join and
  // does nothing.
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::optional<os::dbus::Connection> bus_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
};

// org.kde.StatusNotifierWatcher with a host: items register with it.
struct Watcher {
  // Guards `items`, which the bus thread fills while the test's thread polls it.
  std::mutex mutex;
  std::vector<std::string> items;  // "service" as registered, with its sender

  // `data` is the pointer given when the table was added to the bus. The entry becomes "service
  // sender", for example ":1.7 :1.7", and the test takes the part before the first space as the
  // address to call.
  static int register_item(sd_bus_message* m, void* data, sd_bus_error*) {
    const char* service = nullptr;
    // A negative errno returned from a handler goes back to the caller as a D-Bus error.
    if (sd_bus_message_read(m, "s", &service) < 0) return -EINVAL;
    auto* self = static_cast<Watcher*>(data);
    const std::lock_guard lock(self->mutex);
    self->items.push_back(std::string(service) + " " + sd_bus_message_get_sender(m));
    return sd_bus_reply_method_return(m, "");
  }
  static int register_host(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "");
  }
  // Reports that a host is present, so an item that asks first sees a tray that will display it.
  static int host_registered(sd_bus*, const char*, const char*, const char*,
                             sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 1);
  }
  static int protocol(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                      void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "i", 0);
  }
  // Answers with an empty array, the 0 being its element count: registrations are kept for the
  // test in `items` but not published here.
  static int registered(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                        void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "as", 0);
  }
};

// Ties the D-Bus names and signatures to Watcher's static handlers. The signatures have to agree
// with what the handlers read and append, since sd-bus checks messages against them at run time
// and not at compile time.
const sd_bus_vtable kWatcherTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", Watcher::register_item,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", Watcher::register_host,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", Watcher::host_registered, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ProtocolVersion", "i", Watcher::protocol, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", Watcher::registered, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
    SD_BUS_SIGNAL("StatusNotifierItemUnregistered", "s", 0),
    SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
    SD_BUS_VTABLE_END,
};

// One entry of an exported menu.
struct MenuNode {
  std::string label;
  std::string type;      // "separator" or ""
  // Stays -1 when the entry sends no "toggle-state", which keeps a plain entry distinct from a
  // check that is off.
  int toggle = -1;       // the check: 1 on, 0 off, -1 none
  // The menu protocol leaves out properties that have their default value, so an entry without
  // "visible" counts as shown.
  bool visible = true;
  std::vector<MenuNode> children;
};

// Declared ahead because read_node and read_children call each other, one level of the menu per
// round.
bool read_node(sd_bus_message* m, MenuNode& node);

// Reads the array of variants that holds an entry's submenu, each variant wrapping one node of the
// same shape as its parent.
bool read_children(sd_bus_message* m, MenuNode& node) {
  if (sd_bus_message_enter_container(m, 'a', "v") < 0) return false;
  // Entering returns 0 at the end of the array, which is the normal way out. A negative result
  // also ends the loop, but then leaving the array below fails because it was not read to its end,
  // so a malformed child still gives false.
  while (sd_bus_message_enter_container(m, 'v', "(ia{sv}av)") > 0) {
    MenuNode child;
    if (!read_node(m, child)) return false;
    node.children.push_back(std::move(child));
    if (sd_bus_message_exit_container(m) < 0) return false;
  }
  return sd_bus_message_exit_container(m) >= 0;
}

// Reads one node, a struct of id, properties and children, in exactly that order, because the
// message is a forward-only cursor. Each container entered must be left again, or the next read
// starts in the wrong place. On false, `node` may be partly filled and the message is left
// mid-way.
bool read_node(sd_bus_message* m, MenuNode& node) {
  if (sd_bus_message_enter_container(m, 'r', "ia{sv}av") < 0) return false;
  int id = 0;
  if (sd_bus_message_read(m, "i", &id) < 0) return false;
  if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return false;
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read(m, "s", &key) < 0) return false;
    const std::string name = key;
    const char* contents = nullptr;
    // A property's value is a variant, whose inner type is known only from the message. Peeking
    // yields that signature without moving the cursor, and it is needed to enter the variant on
    // the next step.
    if (sd_bus_message_peek_type(m, nullptr, &contents) < 0) return false;
    if (sd_bus_message_enter_container(m, 'v', contents) < 0) return false;
    // A known property counts only with its expected type. Other names, and known names with
    // another type, are skipped by signature in the last branch, which still moves the cursor to
    // the end of the value.
    if ((name == "label" || name == "type") && std::string(contents) == "s") {
      const char* text = nullptr;
      if (sd_bus_message_read(m, "s", &text) < 0) return false;
      (name == "label" ? node.label : node.type) = text;
    } else if (name == "toggle-state" && std::string(contents) == "i") {
      if (sd_bus_message_read(m, "i", &node.toggle) < 0) return false;
    } else if (name == "visible" && std::string(contents) == "b") {
      // sd-bus stores a D-Bus boolean through an int pointer, so a C++ bool cannot be passed here
      // directly.
      int visible = 1;
      if (sd_bus_message_read(m, "b", &visible) < 0) return false;
      node.visible = visible != 0;
    } else if (sd_bus_message_skip(m, contents) < 0) {
      return false;
    }
    // Two levels are left here, first the variant and then the dictionary entry around it.
    if (sd_bus_message_exit_container(m) < 0 || sd_bus_message_exit_container(m) < 0) return false;
  }
  if (sd_bus_message_exit_container(m) < 0) return false;
  if (!read_children(m, node)) return false;
  return sd_bus_message_exit_container(m) >= 0;
}

// The visible entries as "label", "—" for a separator, "label ▸" for a
// submenu, "label ✓" for a check that is on.
std::vector<std::string> entries(const MenuNode& menu) {
  std::vector<std::string> out;
  for (const MenuNode& item : menu.children) {
    if (!item.visible) continue;
    if (item.type == "separator") {
      out.push_back("—");
      continue;
    }
    std::string line = item.label;
    if (!item.children.empty()) line += " ▸";
    if (item.toggle == 1) line += " ✓";
    out.push_back(line);
  }
  return out;
}

// The layout of the menu `path` of `service`, after telling it that it is
// about to show.
std::optional<MenuNode> menu_layout(sd_bus* bus, const std::string& service,
                                    const std::string& path) {
  // The one error object serves both calls. sd_bus_error_free also resets it to the empty state,
  // which sd-bus requires of an error passed to a new call.
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  // The outcome of this call is not looked at. Its purpose is to let the app bring the menu up to
  // date before the layout is read, and a failure would still leave the layout to be fetched.
  sd_bus_call_method(bus, service.c_str(), path.c_str(), "com.canonical.dbusmenu", "AboutToShow",
                     &error, &reply, "i", 0);
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  reply = nullptr;
  std::optional<MenuNode> menu;
  // The arguments ask for the tree under entry 0, the root, to unlimited depth (-1) and with an
  // empty list of property names, which means all properties.
  if (sd_bus_call_method(bus, service.c_str(), path.c_str(), "com.canonical.dbusmenu",
                         "GetLayout", &error, &reply, "iias", 0, -1, 0) >= 0) {
    std::uint32_t revision = 0;
    MenuNode root;
    // The reply holds a revision number followed by the root node. `menu` is set only when both
    // were read in full, so a half-read tree is never returned.
    if (sd_bus_message_read(reply, "u", &revision) >= 0 && read_node(reply, root)) menu = root;
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  return menu;
}

// Asks the status item which object exports its menu. Gives "" when the item does not answer or
// the property is not an object path.
std::string item_menu_path(sd_bus* bus, const std::string& service) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  std::string path;
  if (sd_bus_get_property(bus, service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                          "Menu", &error, &reply, "o") >= 0) {
    const char* value = nullptr;
    // `value` points into the reply, so it is copied into `path` before the reply is released
    // below.
    if (sd_bus_message_read(reply, "o", &value) >= 0) path = value;
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  return path;
}

// The app's environment for a test: its own X server, bus, data and
// configuration folders, and the scripted test node.
std::vector<std::string> app_environment(const std::string& display, const std::string& bus,
                                         const std::filesystem::path& home) {
  // This list names every variable the tests want the app to have. The folders all lie under
  // `home`, which is how a test finds the autostart entry, the trace and the data folder
  // afterwards. Tests that need a variation edit the returned list.
  return {"PATH=/usr/bin:/bin",
          "DISPLAY=" + display,
          "DBUS_SESSION_BUS_ADDRESS=" + bus,
          "HOME=" + home.string(),
          "XDG_CONFIG_HOME=" + (home / "config").string(),
          "XDG_RUNTIME_DIR=" + home.string(),
          "KOVA_DESKTOP_DATA_DIR=" + (home / "data").string(),
          "KOVA_NODE=" + std::string(KOVA_TEST_NODE),
          "KOVA_TESTNODE_TRACE=" + (home / "trace").string(),
          "KOVA_REDUCE_MOTION=1",
          "QT_QPA_PLATFORM=xcb",
          "QT_QUICK_BACKEND=software",
          "LSAN_OPTIONS=suppressions=" + std::string(KOVA_LSAN_SUPPRESSIONS),
          "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=0"};
}

// A short temporary folder (the socket path stays short), removed at the end.
struct ShortTemp {
  ShortTemp() {
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array. If
    // it fails, `path` stays empty, which the tests check and the destructor takes as nothing to
    // remove.
    char folder[] = "/tmp/kb.XXXXXX";
    if (::mkdtemp(folder) != nullptr) path = folder;
  }
  ShortTemp(const ShortTemp&) = delete;
  ShortTemp& operator=(const ShortTemp&) = delete;
  ~ShortTemp() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

TEST(StatusItemOnDbus, TheWatcherSeesTheItemAndItsMenuFollowsTheAutostartEntry) {
  // Makes this process the new parent of descendants whose own parent has exited, instead of init,
  // so processes started by the app stay below the test.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const ShortTemp home;
  ASSERT_FALSE(home.path.empty());
  const os::keychain::testing::PrivateBus bus;
  ASSERT_TRUE(bus.wait_for_name("org.freedesktop.DBus"));
  // Declared before `service`, so it is destroyed after the bus thread has been joined and the
  // handlers never see a dead Watcher.
  Watcher watcher;
  BusService service(bus.address());
  ASSERT_NE(service.raw(), nullptr);
  ASSERT_GE(sd_bus_add_object_vtable(service.raw(), nullptr, "/StatusNotifierWatcher",
                                     "org.kde.StatusNotifierWatcher", kWatcherTable, &watcher),
            0);
  // The watcher is on the bus before the app starts, so the item finds it on its first attempt to
  // register.
  ASSERT_TRUE(service.serve("org.kde.StatusNotifierWatcher"));
  const testkit::Xvfb x;
  ASSERT_FALSE(x.display().empty());

  os::keychain::testing::Child app(KOVA_APP, {},
                                   app_environment(x.display(), bus.address(), home.path));
  ASSERT_TRUE(app.running());
  std::string registered;
  // The name is copied out under the lock, since the bus thread may still add items and move the
  // vector's storage.
  ASSERT_TRUE(within(60s, [&] {
    const std::lock_guard lock(watcher.mutex);
    if (watcher.items.empty()) return false;
    registered = watcher.items.front();
    return true;
  }));
  const std::string item_service = registered.substr(0, registered.find(' '));

  // A connection of its own for the calls below, because the one in `service` is in use by its
  // thread.
  auto client = os::dbus::Connection::at(bus.address());
  ASSERT_TRUE(client);
  const std::string path = item_menu_path(client->raw(), item_service);
  ASSERT_FALSE(path.empty()) << registered;

  // Fetches the menu afresh on each call, AboutToShow included, so every check below sees what a
  // user opening the menu at that moment would. An unreadable menu gives one telling entry in the
  // comparison.
  const auto shown = [&] {
    const auto menu = menu_layout(client->raw(), item_service, path);
    return menu ? entries(*menu) : std::vector<std::string>{"unreadable"};
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(shown(), (V{"Открыть Кову", "Кова на столе", "Оформление ▸", "Открывать при входе",
                        "—", "Выйти из Ковы"}));
  const auto menu = menu_layout(client->raw(), item_service, path);
  ASSERT_TRUE(menu);
  // The index below counts all of the root's children, hidden ones included, and not the lines
  // that entries() returns.
  ASSERT_GE(menu->children.size(), 3u);
  EXPECT_EQ(entries(menu->children[2]), (V{"Как в системе ✓", "Светлая", "Тёмная"}));

  // The check follows the autostart entry each time the menu opens.
  const auto entry = home.path / "config" / "autostart" / "kova.desktop";
  std::filesystem::create_directories(entry.parent_path());
  // The stream is a temporary that closes at the end of the statement, so the whole entry is on
  // disk before the menu is read. Exec names the canonical path of the very program under test.
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nExec="
                       << std::filesystem::canonical(KOVA_APP).string() << "\n";
  EXPECT_EQ(shown()[3], "Открывать при входе ✓");
  // In a desktop entry "Hidden=true" means the same as if the file were deleted, so the check goes
  // off although the file is there.
  std::ofstream(entry, std::ios::app) << "Hidden=true\n";
  EXPECT_EQ(shown()[3], "Открывать при входе");
  std::filesystem::remove(entry);
  EXPECT_EQ(shown()[3], "Открывать при входе");
}

// A shell command's standard output.
std::string shell_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (const std::size_t n = std::fread(buffer, 1, sizeof(buffer), pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// A file that does not exist yet reads as "", so the trace can be polled before the node has
// written it.
std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts lines equal to `line` as a whole. A last line still without its newline does not count,
// which keeps a half-written trace line out: in "listen\nstop\nlisten" the count for "listen" is
// 1.
std::size_t count_lines(const std::string& text, const std::string& line) {
  std::size_t count = 0;
  for (std::size_t at = text.find(line + "\n"); at != std::string::npos;
       at = text.find(line + "\n", at + 1)) {
    // A match must start the text or follow a newline, so "relisten" is not taken for "listen".
    if (at == 0 || text[at - 1] == '\n') ++count;
  }
  return count;
}

TEST(GlobalKeysOnX, CtrlAltSpaceSummonsAndListensCtrlAltEscapeStops) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const ShortTemp home;
  ASSERT_FALSE(home.path.empty());
  const os::keychain::testing::PrivateBus bus;
  ASSERT_TRUE(bus.wait_for_name("org.freedesktop.DBus"));
  const testkit::Xvfb x;
  ASSERT_FALSE(x.display().empty());
  const std::string xdotool = "DISPLAY=" + x.display() + " xdotool ";
  const auto trace = home.path / "trace";

  os::keychain::testing::Child app(KOVA_APP, {},
                                   app_environment(x.display(), bus.address(), home.path));
  ASSERT_TRUE(app.running());
  // The app's windows on screen (its main window, or the pet).
  const auto shown = [&] { return shell_output(xdotool + "search --onlyvisible --class Kova"); };
  // The window has to exist first: the key presses that follow are useful only once the app is up.
  ASSERT_TRUE(within(60s, [&] { return !shown().empty(); }));
  // Until the node is reached the key listens to nobody: pressed until it does.
  ASSERT_TRUE(within(60s, [&] {
    shell_output(xdotool + "key ctrl+alt+space");
    return count_lines(read_text(trace), "listen") > 0;
  })) << read_text(trace);

  // The main window closes to the pet in the bottom-right corner.
  shell_output(xdotool + "key ctrl+w");
  std::string pet;
  EXPECT_TRUE(within(20s, [&] {
    const std::string ids = shown();
    // xdotool prints one id per line, so the first newline being the last character means exactly
    // one window is visible, the pet alone.
    if (ids.empty() || ids.find('\n') != ids.size() - 1) return false;
    pet = shell_output(xdotool + "getwindowgeometry " + ids.substr(0, ids.size() - 1));
    // At 976,416 with a size of 280x360 the window ends at x 1256 and y 776. The click and pixel
    // positions further down are derived from this placement.
    return pet.find("Position: 976,416") != std::string::npos &&
           pet.find("Geometry: 280x360") != std::string::npos;
  })) << pet;

  // On every desktop.
  const std::string ids = shown();
  // 4294967295 is 0xFFFFFFFF, the value that the window manager hints reserve for a window on all
  // desktops.
  EXPECT_NE(shell_output("DISPLAY=" + x.display() + " xprop -id " + ids.substr(0, ids.find('\n')) +
                         " _NET_WM_DESKTOP")
                .find("4294967295"),
            std::string::npos);

  // Under a compositor the pet's empty corner shows the desktop behind it.
  {
    xcb_connection_t* connection = xcb_connect(x.display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const std::uint32_t teal = 0x336699;
    xcb_change_window_attributes(connection, screen->root, XCB_CW_BACK_PIXEL, &teal);
    // A new background pixel shows only once the area is repainted. Zero width and height stretch
    // the clear to the window's far edges, so the whole root is covered.
    xcb_clear_area(connection, 0, screen->root, 0, 0, 0, 0);
    xcb_flush(connection);
    const os::keychain::testing::Child compositor("/usr/bin/xcompmgr", {},
                                                  {"DISPLAY=" + x.display()});
    // Reads one screen pixel as six hex digits, or "" when the capture fails. The text output
    // opens with a header line that itself starts with '#', so the search begins after the first
    // newline: a line ending in "#336699 ..." gives "336699".
    const auto pixel = [&](int left, int top) {
      const std::string text = shell_output(
          "DISPLAY=" + x.display() + " import -window root -crop 1x1+" + std::to_string(left) +
          "+" + std::to_string(top) + " -depth 8 txt:- 2>/dev/null");
      const auto hash = text.find('#', text.find('\n'));
      return hash == std::string::npos ? std::string() : text.substr(hash + 1, 6);
    };
    // Without a compositor the corner is drawn black over the teal root.
    std::string corner;
    std::string desktop;
    EXPECT_TRUE(within(20s, [&] {
      // The point is 4 pixels inside the pet's top-left corner, and 5,5 lies on the bare root.
      // Comparing the two, instead of a fixed colour, also keeps the test independent of how the
      // capture writes colours.
      corner = pixel(980, 420);
      desktop = pixel(5, 5);
      return !corner.empty() && corner == desktop;
    })) << corner << " over " << desktop;
    xcb_disconnect(connection);
  }

  // A click on the pet's orb listens.
  std::size_t listened = count_lines(read_text(trace), "listen");
  // 1116 is the pet's horizontal middle, 976 + 140, and 740 is 36 pixels above its lower edge at
  // 776.
  shell_output(xdotool + "mousemove 1116 740 click 1");
  EXPECT_TRUE(within(20s, [&] { return count_lines(read_text(trace), "listen") == listened + 1; }))
      << read_text(trace);

  listened = count_lines(read_text(trace), "listen");
  shell_output(xdotool + "key ctrl+alt+Escape");
  EXPECT_TRUE(within(20s, [&] { return count_lines(read_text(trace), "stop") == 1; }))
      << read_text(trace);
  shell_output(xdotool + "key ctrl+alt+space");
  EXPECT_TRUE(within(20s, [&] { return count_lines(read_text(trace), "listen") == listened + 1; }))
      << read_text(trace);

  // Another program's window in front when the main window comes up gets
  // the focus back when it closes: the app asks for it through the root.
  xcb_connection_t* connection = xcb_connect(x.display().c_str(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(connection), 0);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  // Looks an atom up by name, creating it if needed because only-if-exists is 0. xcb hands the
  // reply to the caller, who frees it.
  const auto atom = [&](const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t value = reply->atom;
    std::free(reply);
    return value;
  };
  const xcb_window_t other = xcb_generate_id(connection);
  // The window is never mapped, so it does not show in the window searches or cover the pet; it
  // only has to exist with an id and an owner.
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, other, screen->root, 0, 0, 10, 10, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  // The test's own process id marks the window as belonging to a program other than the app.
  const auto pid = static_cast<std::uint32_t>(::getpid());
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, other, atom("_NET_WM_PID"),
                      XCB_ATOM_CARDINAL, 32, 1, &pid);
  // The test starts no window manager, so it sets the root property that names the active window
  // by hand.
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, screen->root, atom("_NET_ACTIVE_WINDOW"),
                      XCB_ATOM_WINDOW, 32, 1, &other);
  // A request to activate a window is sent as an event to the root window, and it reaches clients
  // that selected substructure events there. This has to be selected before the main window
  // closes, or the request would pass unseen.
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection);
  // Two clicks 80 ms apart make a double click on the orb, which brings up the main window.
  shell_output(xdotool + "mousemove 1116 740 click --repeat 2 --delay 80 1");
  std::string main_window;
  ASSERT_TRUE(within(20s, [&] {
    const std::string listed = shown();
    if (listed.find('\n') == std::string::npos) return false;
    main_window = listed.substr(0, listed.find('\n'));
    return shell_output(xdotool + "getwindowgeometry " + main_window).find("420x360") !=
           std::string::npos;
  }));
  // The close key goes to the window with the keyboard focus: on a loaded
  // machine the window can be on screen a moment before it has it.
  ASSERT_TRUE(within(20s, [&] {
    return shell_output(xdotool + "getwindowfocus") == main_window + "\n";
  })) << shell_output(xdotool + "getwindowfocus");
  shell_output(xdotool + "key ctrl+w");
  // Waiting for the atom's reply loses no events: xcb queues those that arrive meanwhile, and the
  // poll below picks them up.
  const xcb_atom_t activate = atom("_NET_ACTIVE_WINDOW");
  bool asked = false;
  // The result is left to the check on `asked` below, which does not end the test, so the
  // connection is still closed.
  within(20s, [&] {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
      // The top bit marks an event sent by another client, as this request is. Masking it off
      // leaves the plain type: 161 & 0x7f is 33, a client message.
      if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
        // The message's window field names the window to be activated, so a request for any other
        // window does not count.
        if (message->type == activate && message->window == other) asked = true;
      }
      std::free(event);
    }
    return asked;
  });
  EXPECT_TRUE(asked);
  xcb_disconnect(connection);
}

// The socket inodes a process holds.
std::set<std::string> sockets_of(int pid) {
  std::set<std::string> out;
  std::error_code error;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
    const auto target = std::filesystem::read_symlink(fd.path(), error);
    if (!error && target.string().starts_with("socket:")) out.insert(target.string());
  }
  return out;
}

TEST(LifecycleOnDbus, SleepStopsTheAssistantAndWakingReconnects) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const ShortTemp home;
  ASSERT_FALSE(home.path.empty());
  const os::keychain::testing::PrivateBus session_bus;
  const os::keychain::testing::PrivateBus system_bus;
  ASSERT_TRUE(session_bus.wait_for_name("org.freedesktop.DBus"));
  ASSERT_TRUE(system_bus.wait_for_name("org.freedesktop.DBus"));
  BusService logind(system_bus.address());
  ASSERT_NE(logind.raw(), nullptr);
  // The name is owned before the app starts, so a subscription limited to this sender accepts the
  // signals. serve() is not called here, which leaves the connection to the test's thread alone
  // and lets it emit directly.
  ASSERT_GE(sd_bus_request_name(logind.raw(), "org.freedesktop.login1", 0), 0);
  // True announces that the machine is about to sleep, false that it has woken.
  const auto prepare_for_sleep = [&](bool going) {
    ASSERT_GE(sd_bus_emit_signal(logind.raw(), "/org/freedesktop/login1",
                                 "org.freedesktop.login1.Manager", "PrepareForSleep", "b",
                                 going ? 1 : 0),
              0);
    // No thread processes this connection, so the queued signal is written out here.
    sd_bus_flush(logind.raw());
  };
  const testkit::Xvfb x;
  ASSERT_FALSE(x.display().empty());
  const std::string xdotool = "DISPLAY=" + x.display() + " xdotool ";
  const auto trace = home.path / "trace";
  auto env = app_environment(x.display(), session_bus.address(), home.path);
  env.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + system_bus.address());

  os::keychain::testing::Child app(KOVA_APP, {}, env);
  ASSERT_TRUE(app.running());
  // Live once the hot key's listen reaches the node.
  ASSERT_TRUE(within(60s, [&] {
    shell_output(xdotool + "key ctrl+alt+space");
    return count_lines(read_text(trace), "listen") > 0;
  })) << read_text(trace);
  // Read from the data folder the app was given, and only now: the node has answered by this
  // point, so its process id is known.
  const auto door = link::Door::read(home.path / "data");
  ASSERT_TRUE(door);
  // Taken before the sleep signal, as the baseline for spotting a connection opened after waking.
  const std::set<std::string> before = sockets_of(door->pid);

  prepare_for_sleep(true);
  EXPECT_TRUE(within(20s, [&] { return count_lines(read_text(trace), "stop") == 1; }))
      << read_text(trace);
  prepare_for_sleep(false);
  // A connection the node did not hold before.
  std::set<std::string> after;
  EXPECT_TRUE(within(30s, [&] {
    after = sockets_of(door->pid);
    return std::any_of(after.begin(), after.end(),
                       [&](const std::string& s) { return !before.contains(s); });
  }));
}

// The text option `key` of an a{sv} argument, "" when missing.
std::string text_option(sd_bus_message* m, std::string_view key) {
  std::string found;
  if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return found;
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* name = nullptr;
    const char* contents = nullptr;
    if (sd_bus_message_read(m, "s", &name) < 0 ||
        sd_bus_message_peek_type(m, nullptr, &contents) < 0) {
      break;
    }
    if (key == name && std::string_view(contents) == "s") {
      const char* value = nullptr;
      if (sd_bus_message_read(m, "v", "s", &value) >= 0) found = value;
    } else {
      // Skipping moves past a value of whatever type; without it the entry could not be left and
      // the loop would stop early.
      sd_bus_message_skip(m, "v");
    }
    sd_bus_message_exit_container(m);
  }
  sd_bus_message_exit_container(m);
  return found;
}

// org.freedesktop.portal.GlobalShortcuts: sessions and bindings always
// granted; the keys bound are recorded.
struct Portal {
  static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
  // Guards `bound` and `session`, which the bus thread writes and the test reads.
  std::mutex mutex;
  std::vector<std::string> bound;
  std::string session;

  // Turns the caller's unique name into a path element as the portal interface lays down: the
  // leading ':' is dropped and dots become underscores, so ":1.42" gives "1_42".
  static std::string sender_part(sd_bus_message* m) {
    std::string sender = sd_bus_message_get_sender(m) + 1;
    for (char& c : sender) {
      if (c == '.') c = '_';
    }
    return sender;
  }
  // Answers in the portal's two steps: the method returns the request's path at once, and the
  // outcome follows as a Response signal on that path. Code 0 means granted. With a `key` the
  // results hold that one entry, the session's path; without one they are empty.
  static int respond(sd_bus_message* m, const std::string& request, const char* key,
                     const std::string& session) {
    int r = sd_bus_reply_method_return(m, "o", request.c_str());
    if (r < 0) return r;
    sd_bus* bus = sd_bus_message_get_bus(m);
    if (key == nullptr) {
      return sd_bus_emit_signal(bus, request.c_str(), "org.freedesktop.portal.Request",
                                "Response", "ua{sv}", 0u, 0);
    }
    return sd_bus_emit_signal(bus, request.c_str(), "org.freedesktop.portal.Request", "Response",
                              "ua{sv}", 0u, 1, key, "o", session.c_str());
  }
  static int create_session(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<Portal*>(data);
    const std::string token = text_option(m, "handle_token");
    // The path is built from the sender and the caller's own token, so the caller can work it out
    // and listen for the Response before it makes the call.
    const std::string request = std::string(kPath) + "/request/" + sender_part(m) + "/" + token;
    {
      const std::lock_guard lock(self->mutex);
      self->session = std::string(kPath) + "/session/" + sender_part(m) + "/keys";
    }
    // `session` is read here without the lock because only this handler writes it, and handlers
    // run on the bus thread.
    return respond(m, request, "session_handle", self->session);
  }
  // Reads the arguments in the order of the signature: session, shortcuts, parent window, options.
  // The options come last but hold the token for the reply, so everything before them has to be
  // read through first.
  static int bind_shortcuts(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<Portal*>(data);
    const char* session = nullptr;
    if (sd_bus_message_read(m, "o", &session) < 0) return -EINVAL;
    std::vector<std::string> ids;
    if (sd_bus_message_enter_container(m, 'a', "(sa{sv})") < 0) return -EINVAL;
    while (sd_bus_message_enter_container(m, 'r', "sa{sv}") > 0) {
      const char* id = nullptr;
      if (sd_bus_message_read(m, "s", &id) < 0) return -EINVAL;
      ids.emplace_back(id);
      sd_bus_message_skip(m, "a{sv}");
      sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    const char* parent = nullptr;
    if (sd_bus_message_read(m, "s", &parent) < 0) return -EINVAL;
    const std::string token = text_option(m, "handle_token");
    {
      const std::lock_guard lock(self->mutex);
      // Shortcuts bound for another session are answered too but not recorded, so the test sees
      // only those of the session created here.
      if (self->session == session) self->bound = ids;
    }
    return respond(m, std::string(kPath) + "/request/" + sender_part(m) + "/" + token, nullptr,
                   {});
  }
};

const sd_bus_vtable kPortalTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("CreateSession", "a{sv}", "o", Portal::create_session,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("BindShortcuts", "oa(sa{sv})sa{sv}", "o", Portal::bind_shortcuts,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("Activated", "osta{sv}", 0),
    SD_BUS_VTABLE_END,
};

TEST(GlobalKeysOnPortal, WithoutAnXServerThePortalsShortcutsSummonAndStop) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const ShortTemp home;
  ASSERT_FALSE(home.path.empty());
  const os::keychain::testing::PrivateBus bus;
  ASSERT_TRUE(bus.wait_for_name("org.freedesktop.DBus"));
  Portal portal;
  BusService service(bus.address());
  ASSERT_NE(service.raw(), nullptr);
  ASSERT_GE(sd_bus_add_object_vtable(service.raw(), nullptr, Portal::kPath,
                                     "org.freedesktop.portal.GlobalShortcuts", kPortalTable,
                                     &portal),
            0);
  ASSERT_TRUE(service.serve("org.freedesktop.portal.Desktop"));
  auto env = app_environment("", bus.address(), home.path);
  // Both variables are removed, not emptied: the app must find no X server at all, and the
  // platform set below must not compete with an earlier value.
  std::erase_if(env, [](const std::string& e) {
    return e.starts_with("DISPLAY=") || e.starts_with("QT_QPA_PLATFORM=");
  });
  env.push_back("QT_QPA_PLATFORM=offscreen");
  const auto trace = home.path / "trace";

  os::keychain::testing::Child app(KOVA_APP, {}, env);
  ASSERT_TRUE(app.running());
  std::string session;
  // Waits for both shortcuts in this order. The session is copied under the same lock, so it is
  // the one they were bound to.
  ASSERT_TRUE(within(60s, [&] {
    const std::lock_guard lock(portal.mutex);
    session = portal.session;
    return portal.bound == std::vector<std::string>{"listen", "stop"};
  }));
  // The test emits the signals itself from here on, so the thread has to be off the connection
  // first. The name stays owned, and the signals still come from the portal's name.
  service.stop();
  const auto activate = [&](const char* id, const std::string& in_session) {
    sd_bus_emit_signal(service.raw(), Portal::kPath, "org.freedesktop.portal.GlobalShortcuts",
                       "Activated", "osta{sv}", in_session.c_str(), id, std::uint64_t{0}, 0);
    sd_bus_flush(service.raw());
  };
  // Until the node is reached the key listens to nobody: pressed until it does.
  ASSERT_TRUE(within(60s, [&] {
    activate("listen", session);
    // Gives the press time to reach the trace before it is read, which also limits how often the
    // key is repeated.
    std::this_thread::sleep_for(200ms);
    return count_lines(read_text(trace), "listen") > 0;
  })) << read_text(trace);
  // Another session's shortcut is not ours.
  activate("stop", Portal::kPath + std::string("/session/other/keys"));
  activate("stop", session);
  EXPECT_TRUE(within(20s, [&] { return count_lines(read_text(trace), "stop") > 0; }));
  // Leaves time for a surplus stop to appear before the exact count is checked.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(count_lines(read_text(trace), "stop"), 1u) << read_text(trace);
}

// org.freedesktop.portal.Settings answering Read with the values given,
// each in two variants as the portal's first version does; other keys are
// unknown.
struct Settings {
  // An empty field stands for a setting this desktop does not have, which Read answers with an
  // error.
  std::optional<std::uint32_t> scheme;
  std::optional<bool> animations;
  std::optional<double> factor;

  static int read(sd_bus_message* m, void* data, sd_bus_error* error) {
    const auto* self = static_cast<const Settings*>(data);
    const char* space = nullptr;
    const char* key = nullptr;
    if (sd_bus_message_read(m, "ss", &space, &key) < 0) return -EINVAL;
    const std::string name = std::string(space) + " " + key;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(m, &reply);
    if (r < 0) return r;
    if (name == "org.freedesktop.appearance color-scheme" && self->scheme) {
      // The signature "v" holding "v" holding "u" builds the double wrapping, so a scheme of 1
      // travels as a variant in a variant.
      r = sd_bus_message_append(reply, "v", "v", "u", *self->scheme);
    } else if (name == "org.gnome.desktop.interface enable-animations" && self->animations) {
      r = sd_bus_message_append(reply, "v", "v", "b", *self->animations ? 1 : 0);
    } else if (name == "org.kde.kdeglobals.KDE AnimationDurationFactor" && self->factor) {
      r = sd_bus_message_append(reply, "v", "v", "d", *self->factor);
    } else {
      // The prepared reply is dropped in favour of the error. sd_bus_error_set returns a negative
      // errno, which makes sd-bus send the filled error to the caller.
      sd_bus_message_unref(reply);
      return sd_bus_error_set(error, "org.freedesktop.portal.Error.NotFound", "no such setting");
    }
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    // Releases only the reference held here; a message queued for sending keeps its own.
    sd_bus_message_unref(reply);
    return r;
  }
};

const sd_bus_vtable kSettingsTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Read", "ss", "v", Settings::read, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

TEST(PortalLook, TheSchemeAndReducedMotionComeFromThePortalsSettings) {
  // Cleared for the whole test, so a value in the environment of the test run cannot decide the
  // motion results.
  const testkit::ScopedEnv motion("KOVA_REDUCE_MOTION", std::nullopt);
  struct Case {
    const char* name;
    Settings settings;
    bool dark, reduce;
  };
  // The scheme is 1 for dark, 2 for light and 0 for no preference, and only 1 makes the look dark.
  // For motion, animations switched off or a factor of exactly 0.0 count as reduced, while 0.5
  // does not.
  const Case cases[] = {
      {"prefers dark", {1u, true, 1.0}, true, false},
      {"prefers light", {2u, std::nullopt, std::nullopt}, false, false},
      {"no preference", {0u, std::nullopt, std::nullopt}, false, false},
      {"GNOME without animations", {std::nullopt, false, std::nullopt}, false, true},
      {"KDE with animations off", {1u, std::nullopt, 0.0}, true, true},
      {"KDE animations slowed, not off", {std::nullopt, std::nullopt, 0.5}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh bus for each case, so nothing a former portal answered carries over.
    const os::keychain::testing::PrivateBus bus;
    ASSERT_TRUE(bus.wait_for_name("org.freedesktop.DBus"));
    // Copied because the bus takes a pointer to non-const data; it is declared before `service`,
    // so it outlives the thread that reads it.
    Settings settings = c.settings;
    BusService service(bus.address());
    ASSERT_NE(service.raw(), nullptr);
    ASSERT_GE(sd_bus_add_object_vtable(service.raw(), nullptr, "/org/freedesktop/portal/desktop",
                                       "org.freedesktop.portal.Settings", kSettingsTable,
                                       &settings),
              0);
    ASSERT_TRUE(service.serve("org.freedesktop.portal.Desktop"));
    // Set before the look is built, since that is how it finds this private bus.
    const testkit::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    const PortalLook look;
    EXPECT_EQ(look.dark(), c.dark);
    EXPECT_EQ(look.reduce_motion(), c.reduce);
  }
  // A later change of the colour scheme is followed: dark, then light
  // again; another key, or the same scheme once more, changes nothing.
  {
    const os::keychain::testing::PrivateBus bus;
    ASSERT_TRUE(bus.wait_for_name("org.freedesktop.DBus"));
    // Starts from an explicit light, so the first step is a real change.
    Settings settings{2u, std::nullopt, std::nullopt};
    BusService service(bus.address());
    ASSERT_NE(service.raw(), nullptr);
    ASSERT_GE(
        sd_bus_add_object_vtable(service.raw(), nullptr, "/org/freedesktop/portal/desktop",
                                 "org.freedesktop.portal.Settings", kSettingsTable, &settings),
        0);
    ASSERT_TRUE(service.serve("org.freedesktop.portal.Desktop"));
    const testkit::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    PortalLook look;
    ASSERT_FALSE(look.dark());
    ASSERT_GE(look.descriptor(), 0);
    int changes = 0;
    look.changed = [&] { ++changes; };
    struct Change {
      const char* space;
      const char* key;
      std::uint32_t value;
      bool dark;
      int changes;
    };
    // The third step carries 2, which would mean light if the key were ignored, yet the look must
    // stay dark. The last goes from dark to no preference, which counts as light and makes the
    // second change.
    const Change steps[] = {{"org.freedesktop.appearance", "color-scheme", 1u, true, 1},
                            {"org.freedesktop.appearance", "color-scheme", 1u, true, 1},
                            {"org.freedesktop.appearance", "accent-color", 2u, true, 1},
                            {"org.freedesktop.appearance", "color-scheme", 0u, false, 2}};
    for (const Change& step : steps) {
      SCOPED_TRACE(testing::Message() << step.key << " " << step.value);
      ASSERT_GE(sd_bus_emit_signal(service.raw(), "/org/freedesktop/portal/desktop",
                                   "org.freedesktop.portal.Settings", "SettingChanged", "ssv",
                                   step.space, step.key, "u", step.value),
                0);
      sd_bus_flush(service.raw());
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      // Runs process() until the look and the count match the step, for at most two seconds. A
      // step that expects no change matches at once, so its signal may be read only during a later
      // step, where a wrongly counted change would push the total past the expected one.
      while (std::chrono::steady_clock::now() < until &&
             (look.dark() != step.dark || changes != step.changes)) {
        std::this_thread::sleep_for(20ms);
        look.process();
      }
      EXPECT_EQ(look.dark(), step.dark);
      EXPECT_EQ(changes, step.changes);
    }
  }
  // No portal: light, with motion unless the environment asks otherwise.
  const os::keychain::testing::PrivateBus bare;
  ASSERT_TRUE(bare.wait_for_name("org.freedesktop.DBus"));
  const testkit::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bare.address());
  // A new look for each check, so each one reads the environment as it stands at that moment.
  EXPECT_FALSE(PortalLook().dark());
  EXPECT_FALSE(PortalLook().reduce_motion());
  // Comes after the checks without it, so only the last look sees the forced setting.
  const testkit::ScopedEnv forced("KOVA_REDUCE_MOTION", "1");
  EXPECT_TRUE(PortalLook().reduce_motion());
}

}  // namespace desktop_bus_e2e_test
}  // namespace kova::shell
