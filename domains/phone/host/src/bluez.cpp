// The Bluetooth LE central over BlueZ on the system bus.

#include <map>

#include "kova/os/dbus.h"
#include "kova/os/sd_bus.h"
#include "kova/phone_host/presence.h"

namespace kova::phone_host {
namespace {

// Talks to BlueZ over D-Bus through sd-bus to list adapters, run a filtered LE scan and hand out
// what nearby devices advertise. Both listings come from one GetManagedObjects call, whose nested
// reply the static readers walk container by container. adapters() has to come first, because it
// alone opens the connection; the other methods give false, nullopt or nothing without it.
// peripherals() then stores the devices of one adapter, and advertised() answers from that store
// without asking the bus again.
constexpr const char* kBluez = "org.bluez";
constexpr const char* kAdapterInterface = "org.bluez.Adapter1";
constexpr const char* kDeviceInterface = "org.bluez.Device1";
// In microseconds, so 5 s. It bounds the calls made through bus_call; bluez_call uses
// bus_call_method, which has no timeout argument.
constexpr std::uint64_t kBluezCallTimeoutUs = 5'000'000;

// One Device1 object. The adapter field is an object path and stays empty when the device reports
// no Adapter, so such a device matches no real adapter in peripherals().
struct BluezDevice {
  std::string adapter;
  AdvertisedPeripheral advertised;
};

// One full listing; the device map is keyed by D-Bus object path, the same string callers later
// pass to advertised().
struct BluezObjects {
  std::vector<std::string> adapters;
  std::map<std::string, BluezDevice> devices;
};

// UUIDs are compared as text, so both readers bring them to one case: "FE2C" becomes "fe2c". Only
// ASCII letters change, whatever the locale.
std::string bluez_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Reads "as" at the message's place.
bool bluez_read_strings(sd_bus_message* m, std::vector<std::string>& out) {
  if (os::dbus::sd().bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "s") < 0) return false;
  const char* text = nullptr;
  int r = 0;
  while ((r = os::dbus::sd().bus_message_read(m, "s", &text)) > 0) out.push_back(bluez_lower(text));
  // A read gives 0 at the end of the array and a negative number on an error, so r tells a
  // complete list from a broken one.
  return r == 0 && os::dbus::sd().bus_message_exit_container(m) >= 0;
}

// Reads ServiceData, "a{sv}" whose variants hold "ay".
bool bluez_read_service_data(sd_bus_message* m,
                             std::map<std::string, std::vector<std::uint8_t>>& out) {
  if (os::dbus::sd().bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}") < 0) return false;
  // Both the end of the array and an error end this loop. The final exit tells them apart, since
  // sd-bus refuses to leave an array that has not been read to its end.
  while (os::dbus::sd().bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
    const char* uuid = nullptr;
    if (os::dbus::sd().bus_message_read(m, "s", &uuid) < 0) return false;
    // A variant of another type is not entered and the read position stays where it was, so the
    // branch below can skip the value whole and go on with the next entry.
    if (os::dbus::sd().bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, "ay") > 0) {
      const void* bytes = nullptr;
      std::size_t size = 0;
      if (os::dbus::sd().bus_message_read_array(m, 'y', &bytes, &size) < 0) return false;
      const auto* b = static_cast<const std::uint8_t*>(bytes);
      // The bytes belong to the message and go when it is released, so they are copied. A UUID
      // that appears twice keeps its last value.
      out[bluez_lower(uuid)] = std::vector<std::uint8_t>(b, b + size);
      if (os::dbus::sd().bus_message_exit_container(m) < 0) return false;
    } else if (os::dbus::sd().bus_message_skip(m, "v") < 0) {
      return false;
    }
    if (os::dbus::sd().bus_message_exit_container(m) < 0) return false;
  }
  return os::dbus::sd().bus_message_exit_container(m) >= 0;
}

// A Device1's properties, "a{sv}".
bool bluez_read_device(sd_bus_message* m, BluezDevice& device) {
  if (os::dbus::sd().bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}") < 0) return false;
  while (os::dbus::sd().bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
    const char* name = nullptr;
    if (os::dbus::sd().bus_message_read(m, "s", &name) < 0) return false;
    const std::string key(name);
    bool ok = true;
    if (key == "Adapter" &&
        os::dbus::sd().bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, "o") > 0) {
      const char* path = nullptr;
      ok = os::dbus::sd().bus_message_read(m, "o", &path) >= 0 &&
           os::dbus::sd().bus_message_exit_container(m) >= 0;
      if (ok) device.adapter = path;
    } else if (key == "UUIDs" &&
               os::dbus::sd().bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, "as") > 0) {
      ok = bluez_read_strings(m, device.advertised.service_uuids) &&
           os::dbus::sd().bus_message_exit_container(m) >= 0;
    } else if (key == "ServiceData" &&
               os::dbus::sd().bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, "a{sv}") > 0) {
      ok = bluez_read_service_data(m, device.advertised.service_data) &&
           os::dbus::sd().bus_message_exit_container(m) >= 0;
    } else {
      ok = os::dbus::sd().bus_message_skip(m, "v") >= 0;
    }
    // The entry must be left before the next one can be entered; a failed read above ends the
    // whole device.
    if (!ok || os::dbus::sd().bus_message_exit_container(m) < 0) return false;
  }
  return os::dbus::sd().bus_message_exit_container(m) >= 0;
}

// Returns nullopt when the call fails or the reply cannot be read to its end, and an empty
// BluezObjects when the reply holds no adapters or devices.
std::optional<BluezObjects> bluez_managed_objects(sd_bus* bus) {
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  std::optional<BluezObjects> out;
  if (os::dbus::sd().bus_message_new_method_call(bus, &call, kBluez, "/",
                                                 "org.freedesktop.DBus.ObjectManager",
                                                 "GetManagedObjects") >= 0 &&
      os::dbus::sd().bus_call(bus, call, kBluezCallTimeoutUs, &error, &reply) >= 0) {
    // Collected in a local and moved out only after the whole reply was read, so a caller never
    // sees half a listing.
    BluezObjects objects;
    bool ok =
        os::dbus::sd().bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, "{oa{sa{sv}}}") >= 0;
    while (ok && os::dbus::sd().bus_message_enter_container(reply, SD_BUS_TYPE_DICT_ENTRY,
                                                            "oa{sa{sv}}") > 0) {
      const char* path = nullptr;
      ok = os::dbus::sd().bus_message_read(reply, "o", &path) >= 0 &&
           os::dbus::sd().bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, "{sa{sv}}") >= 0;
      // Copied for use as key below. The empty string stands in after a failed read, and is not
      // used then because the loops stop on ok.
      const std::string object = ok ? path : "";
      while (ok && os::dbus::sd().bus_message_enter_container(reply, SD_BUS_TYPE_DICT_ENTRY,
                                                              "sa{sv}") > 0) {
        const char* interface = nullptr;
        ok = os::dbus::sd().bus_message_read(reply, "s", &interface) >= 0;
        // Leaves before a string is built from a pointer the failed read may not have set.
        if (!ok) break;
        const std::string name(interface);
        if (name == kDeviceInterface) {
          BluezDevice device;
          ok = bluez_read_device(reply, device);
          if (ok) objects.devices[object] = std::move(device);
        } else {
          if (name == kAdapterInterface) objects.adapters.push_back(object);
          // The property map has to be consumed even when it is not wanted, otherwise the dict
          // entry could not be exited.
          ok = os::dbus::sd().bus_message_skip(reply, "a{sv}") >= 0;
        }
        ok = ok && os::dbus::sd().bus_message_exit_container(reply) >= 0;
      }
      // Two levels are closed here: first the object's array of interfaces, then its entry in the
      // outer array.
      ok = ok && os::dbus::sd().bus_message_exit_container(reply) >= 0 &&
           os::dbus::sd().bus_message_exit_container(reply) >= 0;
    }
    if (ok) out = std::move(objects);
  }
  // Reached on success and failure alike. sd-bus accepts null in unref, so a call or reply that
  // was never created needs no check.
  os::dbus::sd().bus_error_free(&error);
  os::dbus::sd().bus_message_unref(reply);
  os::dbus::sd().bus_message_unref(call);
  return out;
}

// Calls an Adapter1 method that takes no arguments; the reply's content is dropped and only
// success is reported.
bool bluez_call(sd_bus* bus, const std::string& adapter, const char* method) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int r = os::dbus::sd().bus_call_method(bus, kBluez, adapter.c_str(), kAdapterInterface,
                                               method, &error, &reply, "");
  os::dbus::sd().bus_error_free(&error);
  os::dbus::sd().bus_message_unref(reply);
  return r >= 0;
}

}  // namespace

struct BluezCentral::Bus {
  os::dbus::Connection connection;
  std::map<std::string, BluezDevice> devices;  // of the last listing
};

BluezCentral::BluezCentral(std::optional<std::string> address) : address_(std::move(address)) {}
// Defined here, where Bus is a complete type, as the owning pointer needs that to destroy it.
BluezCentral::~BluezCentral() = default;

std::optional<std::vector<std::string>> BluezCentral::adapters() {
  if (!bus_) {
    auto connection =
        address_ ? os::dbus::Connection::at(*address_) : os::dbus::Connection::system();
    if (!connection) return std::nullopt;
    bus_ = std::make_unique<Bus>(Bus{std::move(*connection), {}});
  }
  std::optional<BluezObjects> objects = bluez_managed_objects(bus_->connection.raw());
  if (!objects) {
    // Dropping the bus also drops the stored devices, so the other methods fail until adapters()
    // succeeds again.
    bus_.reset();  // a fresh connection next time
    return std::nullopt;
  }
  return objects->adapters;
}

// Sets the filter first, then starts discovery. BlueZ keeps a discovery filter per client, so both
// calls go over the same connection.
bool BluezCentral::start_scan(const std::string& adapter, std::string_view service) {
  if (!bus_) return false;
  sd_bus* bus = bus_->connection.raw();
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  // A string_view need not end in a zero byte, which the D-Bus append requires.
  const std::string uuid(service);
  // The chain stops at the first failure, so an incomplete message is never sent.
  bool ok =
      os::dbus::sd().bus_message_new_method_call(bus, &call, kBluez, adapter.c_str(),
                                                 kAdapterInterface, "SetDiscoveryFilter") >= 0 &&
      os::dbus::sd().bus_message_open_container(call, SD_BUS_TYPE_ARRAY, "{sv}") >= 0 &&
      os::dbus::sd().bus_message_append(call, "{sv}", "UUIDs", "as", 1, uuid.c_str()) >= 0 &&
      os::dbus::sd().bus_message_append(call, "{sv}", "Transport", "s", "le") >= 0 &&
      os::dbus::sd().bus_message_close_container(call) >= 0 &&
      os::dbus::sd().bus_call(bus, call, kBluezCallTimeoutUs, &error, &reply) >= 0;
  os::dbus::sd().bus_error_free(&error);
  os::dbus::sd().bus_message_unref(reply);
  os::dbus::sd().bus_message_unref(call);
  return ok && bluez_call(bus, adapter, "StartDiscovery");
}

void BluezCentral::stop_scan(const std::string& adapter) {
  if (bus_) (void)bluez_call(bus_->connection.raw(), adapter, "StopDiscovery");
}

std::optional<std::vector<std::string>> BluezCentral::peripherals(const std::string& adapter) {
  if (!bus_) return std::nullopt;
  std::optional<BluezObjects> objects = bluez_managed_objects(bus_->connection.raw());
  // Unlike adapters(), a failure here keeps the connection and the previous listing.
  if (!objects) return std::nullopt;
  std::vector<std::string> out;
  // The store holds one adapter's devices at a time: listing a second adapter makes advertised()
  // return nullopt for paths found only under the first.
  bus_->devices.clear();
  for (auto& [path, device] : objects->devices) {
    if (device.adapter != adapter) continue;
    out.push_back(path);
    bus_->devices[path] = std::move(device);
  }
  return out;
}

std::optional<AdvertisedPeripheral> BluezCentral::advertised(const std::string& peripheral) {
  if (!bus_) return std::nullopt;
  auto it = bus_->devices.find(peripheral);
  if (it == bus_->devices.end()) return std::nullopt;
  return it->second.advertised;
}

}  // namespace kova::phone_host
