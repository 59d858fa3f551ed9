// A private desktop for the native tests: one private dbus-daemon serving as
// both session and system bus, with small services on it that keep their
// state and record every call (logind, NetworkManager with a wired and a
// Wi-Fi device, one MPRIS player that never answers "Previous"); a private PulseAudio with a null sink
// for pactl; gsettings on its key-file backend (the system's schemas, as
// the data folders are private); xdg-open handing links to a
// recording BROWSER; desktop entries in a private XDG data folder; and a
// backlight folder through the tool table.
#pragma once

#include <systemd/sd-bus.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kova/os/audio/testing/sound_server.h"
#include "kova/os/keychain/testing/secret_service.h"
#include "kova/os/process.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"

namespace kova::os::native::testing {

// The fake system services, served from a thread of their own.
class FakeServices {
 public:
  // `bluetooth`: BlueZ with one adapter, "/org/bluez/hci0", powered off.
  FakeServices(const std::string& address, std::filesystem::path backlight, bool bluetooth = false)
      : backlight_(std::move(backlight)) {
    if (sd_bus_new(&bus_) < 0) return;
    sd_bus_set_address(bus_, address.c_str());
    sd_bus_set_bus_client(bus_, 1);
    if (sd_bus_start(bus_) < 0) return;
    sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/login1",
                             "org.freedesktop.login1.Manager", kManager, this);
    sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/login1/session/auto",
                             "org.freedesktop.login1.Session", kSession, this);
    sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/NetworkManager",
                             "org.freedesktop.NetworkManager", kNetwork, this);
    sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/NetworkManager/Devices/1",
                             "org.freedesktop.NetworkManager.Device", kWired, this);
    sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/NetworkManager/Devices/2",
                             "org.freedesktop.NetworkManager.Device", kWireless, this);
    sd_bus_add_object_vtable(bus_, nullptr, "/org/mpris/MediaPlayer2",
                             "org.mpris.MediaPlayer2.Player", kPlayer, this);
    if (bluetooth) {
      sd_bus_add_object_manager(bus_, nullptr, "/");
      sd_bus_add_object_vtable(bus_, nullptr, "/org/bluez/hci0", "org.bluez.Adapter1", kAdapter,
                               this);
      if (sd_bus_request_name(bus_, "org.bluez", 0) < 0) return;
    }
    ready_ = sd_bus_request_name(bus_, "org.freedesktop.login1", 0) >= 0 &&
             sd_bus_request_name(bus_, "org.freedesktop.NetworkManager", 0) >= 0 &&
             sd_bus_request_name(bus_, "org.mpris.MediaPlayer2.kova_test", 0) >= 0;
    thread_ = std::thread([this] {
      while (!stop_) {
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0) break;
        if (r == 0) sd_bus_wait(bus_, 50'000);
      }
    });
  }
  FakeServices(const FakeServices&) = delete;
  FakeServices& operator=(const FakeServices&) = delete;
  ~FakeServices() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    sd_bus_flush_close_unref(bus_);
  }

  [[nodiscard]] bool ready() const { return ready_; }
  [[nodiscard]] std::vector<std::string> calls() {
    const std::lock_guard lock(mutex_);
    return calls_;
  }
  void clear() {
    const std::lock_guard lock(mutex_);
    calls_.clear();
  }
  void set_wireless(bool on) { wireless_ = on; }
  void set_powered(bool on) { powered_ = on; }
  [[nodiscard]] bool powered() const { return powered_; }
  [[nodiscard]] bool wireless() const { return wireless_; }

 private:
  void record(std::string call) {
    const std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  static FakeServices& self(void* data) { return *static_cast<FakeServices*>(data); }

  static int suspend(sd_bus_message* m, void* data, sd_bus_error*) {
    int interactive = 0;
    sd_bus_message_read(m, "b", &interactive);
    self(data).record(interactive != 0 ? "Suspend true" : "Suspend false");
    return sd_bus_reply_method_return(m, "");
  }
  static int lock(sd_bus_message* m, void* data, sd_bus_error*) {
    self(data).record("Lock");
    return sd_bus_reply_method_return(m, "");
  }
  static int set_brightness(sd_bus_message* m, void* data, sd_bus_error*) {
    const char* subsystem = nullptr;
    const char* name = nullptr;
    std::uint32_t value = 0;
    sd_bus_message_read(m, "ssu", &subsystem, &name, &value);
    FakeServices& me = self(data);
    me.record(std::string("SetBrightness ") + subsystem + " " + name + " " +
              std::to_string(value));
    std::ofstream(me.backlight_ / name / "brightness") << value << "\n";
    return sd_bus_reply_method_return(m, "");
  }
  static int devices(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "ao", 2, "/org/freedesktop/NetworkManager/Devices/1",
                                      "/org/freedesktop/NetworkManager/Devices/2");
  }
  static int get_wireless(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                          void* data, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", self(data).wireless_.load() ? 1 : 0);
  }
  static int put_wireless(sd_bus*, const char*, const char*, const char*, sd_bus_message* value,
                          void* data, sd_bus_error*) {
    int on = 0;
    const int r = sd_bus_message_read(value, "b", &on);
    if (r < 0) return r;
    self(data).wireless_ = on != 0;
    self(data).record(on != 0 ? "WirelessEnabled true" : "WirelessEnabled false");
    return 1;
  }
  static int get_powered(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                         void* data, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", self(data).powered_.load() ? 1 : 0);
  }
  static int put_powered(sd_bus*, const char*, const char*, const char*, sd_bus_message* value,
                         void* data, sd_bus_error*) {
    int on = 0;
    const int r = sd_bus_message_read(value, "b", &on);
    if (r < 0) return r;
    self(data).powered_ = on != 0;
    self(data).record(on != 0 ? "Powered true" : "Powered false");
    return 1;
  }
  static int wired_type(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                        void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "u", 1u);
  }
  static int wireless_type(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                           void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "u", 2u);
  }
  template <const char* Name>
  static int player(sd_bus_message* m, void* data, sd_bus_error*) {
    self(data).record(Name);
    return sd_bus_reply_method_return(m, "");
  }
  // A player stuck on "Previous": the call is taken and never answered.
  static int stuck(sd_bus_message*, void* data, sd_bus_error*) {
    self(data).record("Previous");
    return 1;
  }
  static constexpr char kPlayPause[] = "PlayPause";
  static constexpr char kNext[] = "Next";

  static constexpr sd_bus_vtable kManager[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Suspend", "b", "", suspend, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END};
  static constexpr sd_bus_vtable kSession[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Lock", "", "", lock, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("SetBrightness", "ssu", "", set_brightness, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END};
  static constexpr sd_bus_vtable kNetwork[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("GetDevices", "", "ao", devices, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_WRITABLE_PROPERTY("WirelessEnabled", "b", get_wireless, put_wireless, 0,
                               SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END};
  static constexpr sd_bus_vtable kWired[] = {
      SD_BUS_VTABLE_START(0), SD_BUS_PROPERTY("DeviceType", "u", wired_type, 0, 0),
      SD_BUS_VTABLE_END};
  static constexpr sd_bus_vtable kWireless[] = {
      SD_BUS_VTABLE_START(0), SD_BUS_PROPERTY("DeviceType", "u", wireless_type, 0, 0),
      SD_BUS_VTABLE_END};
  static constexpr sd_bus_vtable kAdapter[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_WRITABLE_PROPERTY("Powered", "b", get_powered, put_powered, 0, 0),
      SD_BUS_VTABLE_END};
  static constexpr sd_bus_vtable kPlayer[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("PlayPause", "", "", player<kPlayPause>, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("Next", "", "", player<kNext>, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("Previous", "", "", stuck, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END};

  std::filesystem::path backlight_;
  sd_bus* bus_ = nullptr;
  bool ready_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> wireless_{false};
  std::atomic<bool> powered_{false};
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::thread thread_;
};

inline void write_file(const std::filesystem::path& path, const std::string& text,
                       bool executable = false) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
  if (executable) {
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
  }
}

// The whole private desktop, set up for one test.
class Desktop {
 public:
  // `bluetooth`: the fake BlueZ with one adapter on the bus.
  explicit Desktop(bool bluetooth = false)
      : services_(bus_.address(), dir_.path() / "backlight", bluetooth),
        session_bus_("DBUS_SESSION_BUS_ADDRESS", bus_.address()),
        system_bus_("DBUS_SYSTEM_BUS_ADDRESS", bus_.address()),
        pulse_("PULSE_SERVER", sound_.address()),
        backend_("GSETTINGS_BACKEND", std::string("keyfile")),
        schemas_("GSETTINGS_SCHEMA_DIR", std::string("/usr/share/glib-2.0/schemas")),
        config_("XDG_CONFIG_HOME", (dir_.path() / "config").string()),
        browser_("BROWSER", (dir_.path() / "bin" / "browser").string()),
        data_home_("XDG_DATA_HOME", (dir_.path() / "data").string()),
        data_dirs_("XDG_DATA_DIRS", (dir_.path() / "no-data").string()),
        desktop_("XDG_CURRENT_DESKTOP", std::nullopt),
        display_("DISPLAY", std::nullopt) {
    const auto& root = dir_.path();
    write_file(root / "bin" / "browser", "#!/bin/sh\necho \"$@\" >> \"" +
                                             (root / "browser.log").string() + "\"\n",
               true);
    write_file(root / "backlight" / "panel" / "brightness", "50\n");
    write_file(root / "backlight" / "panel" / "max_brightness", "100\n");
    os::set_tool_program("/sys/class/backlight", (root / "backlight").string());
    // Two programs the tests start themselves: one that ends on SIGTERM and
    // one that ignores it (copies, so that their executables are their own).
    std::filesystem::copy_file("/bin/sleep", root / "bin" / "calm");
    std::filesystem::copy_file("/bin/sh", root / "bin" / "stubborn");
    entry("calm", "Calm", (root / "bin" / "calm").string() + " 30");
    entry("stubborn", "Stubborn", (root / "bin" / "stubborn").string());
    entry("hidden", "Hidden App", "/bin/true", "NoDisplay=true\n");
    entry("nested/deep/tool", "Nested Tool", "/bin/true");
  }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;
  ~Desktop() { os::set_tool_program("/sys/class/backlight", ""); }

  [[nodiscard]] bool ready() const { return services_.ready() && sound_.ready(); }
  [[nodiscard]] FakeServices& services() { return services_; }
  [[nodiscard]] const std::filesystem::path& dir() const { return dir_.path(); }
  [[nodiscard]] std::string browser_log() const {
    std::ifstream in(dir_.path() / "browser.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  [[nodiscard]] std::string program(const char* name) const {
    return (dir_.path() / "bin" / name).string();
  }

 private:
  void entry(const std::string& file, const std::string& name, const std::string& exec,
             const std::string& extra = {}) {
    write_file(dir_.path() / "data" / "applications" / (file + ".desktop"),
               "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra);
  }

  testkit::TempDir dir_;
  os::keychain::testing::PrivateBus bus_;
  FakeServices services_;
  os::audio::testing::PrivateSoundServer sound_;
  testkit::ScopedEnv session_bus_;
  testkit::ScopedEnv system_bus_;
  testkit::ScopedEnv pulse_;
  testkit::ScopedEnv backend_;
  testkit::ScopedEnv schemas_;
  testkit::ScopedEnv config_;
  testkit::ScopedEnv browser_;
  testkit::ScopedEnv data_home_;
  testkit::ScopedEnv data_dirs_;
  testkit::ScopedEnv desktop_;
  testkit::ScopedEnv display_;
};

}  // namespace kova::os::native::testing
