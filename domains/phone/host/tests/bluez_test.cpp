// The BlueZ central against a BlueZ of our own on a private dbus-daemon:
// no bus or no BlueZ, no adapter, and an adapter whose devices advertise
// the companion's service or service data under it.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "kova/os/keychain/testing/secret_service.h"
#include "kova/phone_host/presence.h"

namespace kova::phone_host {
namespace {

struct FakeBluezDevice {
  std::string path;
  std::vector<std::string> uuids;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> service_data;
};

// org.bluez with an object manager at "/", one adapter when asked for, and
// devices under it; served from a thread of its own.
class FakeBluez {
 public:
  FakeBluez(const std::string& address, bool adapter, std::vector<FakeBluezDevice> devices)
      : devices_(std::move(devices)) {
    if (sd_bus_new(&bus_) < 0) return;
    sd_bus_set_address(bus_, address.c_str());
    sd_bus_set_bus_client(bus_, 1);
    if (sd_bus_start(bus_) < 0) return;
    sd_bus_add_object_manager(bus_, nullptr, "/");
    if (adapter) {
      sd_bus_add_object_vtable(bus_, nullptr, "/org/bluez/hci0", "org.bluez.Adapter1", kAdapter,
                               this);
    }
    for (FakeBluezDevice& d : devices_) {
      sd_bus_add_object_vtable(bus_, nullptr, d.path.c_str(), "org.bluez.Device1", kDevice, &d);
    }
    ready_ = sd_bus_request_name(bus_, "org.bluez", 0) >= 0;
    thread_ = std::thread([this] {
      while (!stop_) {
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0) break;
        if (r == 0) sd_bus_wait(bus_, 50'000);
      }
    });
  }
  FakeBluez(const FakeBluez&) = delete;
  FakeBluez& operator=(const FakeBluez&) = delete;
  ~FakeBluez() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    sd_bus_flush_close_unref(bus_);
  }
  [[nodiscard]] bool ready() const { return ready_; }
  [[nodiscard]] std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  static int set_filter(sd_bus_message* m, void* data, sd_bus_error*) {
    std::string seen = "SetDiscoveryFilter";
    if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}") < 0) return -EINVAL;
    while (sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
      const char* key = nullptr;
      sd_bus_message_read(m, "s", &key);
      if (std::string(key) == "UUIDs" &&
          sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, "as") > 0) {
        sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "s");
        const char* uuid = nullptr;
        while (sd_bus_message_read(m, "s", &uuid) > 0) seen += std::string(" ") + uuid;
        sd_bus_message_exit_container(m);
        sd_bus_message_exit_container(m);
      } else if (std::string(key) == "Transport" &&
                 sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, "s") > 0) {
        const char* transport = nullptr;
        sd_bus_message_read(m, "s", &transport);
        seen += std::string(" ") + transport;
        sd_bus_message_exit_container(m);
      } else {
        sd_bus_message_skip(m, "v");
      }
      sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    static_cast<FakeBluez*>(data)->record(seen);
    return sd_bus_reply_method_return(m, "");
  }
  static int start(sd_bus_message* m, void* data, sd_bus_error*) {
    static_cast<FakeBluez*>(data)->record("StartDiscovery");
    return sd_bus_reply_method_return(m, "");
  }
  static int stop(sd_bus_message* m, void* data, sd_bus_error*) {
    static_cast<FakeBluez*>(data)->record("StopDiscovery");
    return sd_bus_reply_method_return(m, "");
  }
  static int adapter_of(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                        void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "o", "/org/bluez/hci0");
  }
  static int uuids_of(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                      void* data, sd_bus_error*) {
    const auto& d = *static_cast<FakeBluezDevice*>(data);
    int r = sd_bus_message_open_container(reply, SD_BUS_TYPE_ARRAY, "s");
    for (const auto& u : d.uuids) r = r < 0 ? r : sd_bus_message_append(reply, "s", u.c_str());
    return r < 0 ? r : sd_bus_message_close_container(reply);
  }
  static int service_data_of(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                             void* data, sd_bus_error*) {
    const auto& d = *static_cast<FakeBluezDevice*>(data);
    int r = sd_bus_message_open_container(reply, SD_BUS_TYPE_ARRAY, "{sv}");
    for (const auto& [uuid, bytes] : d.service_data) {
      if (r >= 0) r = sd_bus_message_open_container(reply, SD_BUS_TYPE_DICT_ENTRY, "sv");
      if (r >= 0) r = sd_bus_message_append(reply, "s", uuid.c_str());
      if (r >= 0) r = sd_bus_message_open_container(reply, SD_BUS_TYPE_VARIANT, "ay");
      if (r >= 0) r = sd_bus_message_append_array(reply, 'y', bytes.data(), bytes.size());
      if (r >= 0) r = sd_bus_message_close_container(reply);
      if (r >= 0) r = sd_bus_message_close_container(reply);
    }
    return r < 0 ? r : sd_bus_message_close_container(reply);
  }
  static int name_of(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                     sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "Pixel");
  }
  static constexpr sd_bus_vtable kAdapter[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("SetDiscoveryFilter", "a{sv}", "", set_filter, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("StartDiscovery", "", "", start, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("StopDiscovery", "", "", stop, SD_BUS_VTABLE_UNPRIVILEGED), SD_BUS_VTABLE_END};
  static constexpr sd_bus_vtable kDevice[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_PROPERTY("Adapter", "o", adapter_of, 0, 0),
      SD_BUS_PROPERTY("Name", "s", name_of, 0, 0),
      SD_BUS_PROPERTY("UUIDs", "as", uuids_of, 0, 0),
      SD_BUS_PROPERTY("ServiceData", "a{sv}", service_data_of, 0, 0),
      SD_BUS_VTABLE_END};

  std::vector<FakeBluezDevice> devices_;
  sd_bus* bus_ = nullptr;
  bool ready_ = false;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

TEST(PhoneBluez, NoBusOrNoBluezIsNoAdapter) {
  BluezCentral nowhere("unix:path=/nonexistent/kova-test-bus");
  EXPECT_EQ(nowhere.adapters(), std::nullopt);
  os::keychain::testing::PrivateBus bus;
  ASSERT_TRUE(bus.wait_for_name("org.freedesktop.DBus"));
  BluezCentral without_bluez(bus.address());
  EXPECT_EQ(without_bluez.adapters(), std::nullopt);
}

TEST(PhoneBluez, BluezWithoutAnAdapter) {
  os::keychain::testing::PrivateBus bus;
  ASSERT_TRUE(bus.wait_for_name("org.freedesktop.DBus"));
  FakeBluez bluez(bus.address(), false, {});
  ASSERT_TRUE(bluez.ready());
  BluezCentral central(bus.address());
  EXPECT_EQ(central.adapters(), std::vector<std::string>{});
}

TEST(PhoneBluez, ScansFilteredByTheServiceAndReadsWhatDevicesAdvertise) {
  os::keychain::testing::PrivateBus bus;
  ASSERT_TRUE(bus.wait_for_name("org.freedesktop.DBus"));
  const std::string id(kPhoneServiceUuid);
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  FakeBluez bluez(bus.address(), true,
                  {{"/org/bluez/hci0/dev_1", {upper}, {}},
                   {"/org/bluez/hci0/dev_2", {}, {{id, {1}}}},
                   {"/org/bluez/hci0/dev_3", {}, {{id, {2}}}}});
  ASSERT_TRUE(bluez.ready());
  BluezCentral central(bus.address());
  EXPECT_EQ(central.adapters(), std::vector<std::string>{"/org/bluez/hci0"});
  EXPECT_TRUE(central.start_scan("/org/bluez/hci0", kPhoneServiceUuid));
  central.stop_scan("/org/bluez/hci0");
  EXPECT_EQ(bluez.calls(), (std::vector<std::string>{"SetDiscoveryFilter " + id + " le",
                                                     "StartDiscovery", "StopDiscovery"}));
  const auto found = central.peripherals("/org/bluez/hci0");
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 3U);
  std::vector<bool> phones;
  for (const std::string& p : *found) {
    auto ad = central.advertised(p);
    ASSERT_TRUE(ad) << p;
    phones.push_back(is_companion_phone(*ad));
  }
  EXPECT_EQ(phones, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(central.advertised("/org/bluez/hci0/dev_9"), std::nullopt);
}

}  // namespace
}  // namespace kova::phone_host
