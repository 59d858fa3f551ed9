#include "bus_calls.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kova/os/dbus.h"
#include "kova/os/sd_bus.h"

namespace kova::os::native::bus {
namespace {

constexpr std::uint64_t kCallMicros = 5'000'000;

std::optional<os::dbus::Connection> connect(Bus which) {
  auto connection =
      which == Bus::Session ? os::dbus::Connection::session() : os::dbus::Connection::system();
  if (!connection) return std::nullopt;
  return std::move(*connection);
}

// Owns one message.
struct Message {
  sd_bus_message* m = nullptr;
  Message() = default;
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
  ~Message() { os::dbus::sd().bus_message_unref(m); }
};

struct Error {
  sd_bus_error e = SD_BUS_ERROR_NULL;
  Error() = default;
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  ~Error() { os::dbus::sd().bus_error_free(&e); }
};

int send(sd_bus* bus, sd_bus_message* request, Message& reply) {
  Error error;
  return os::dbus::sd().bus_call(bus, request, kCallMicros, &error.e, &reply.m);
}

// Reads property `property` of `interface` into `reply`, positioned inside
// its variant of type `type`.
int get_property(sd_bus* bus, const char* service, const char* path, const char* interface,
                 const char* property, const char* type, Message& reply) {
  Message request;
  int r = os::dbus::sd().bus_message_new_method_call(bus, &request.m, service, path,
                                                     "org.freedesktop.DBus.Properties", "Get");
  if (r >= 0) r = os::dbus::sd().bus_message_append(request.m, "ss", interface, property);
  if (r >= 0) r = send(bus, request.m, reply);
  if (r >= 0) r = os::dbus::sd().bus_message_enter_container(reply.m, 'v', type);
  return r;
}

}  // namespace

NativeStatus call_status(int code) noexcept {
  if (code >= 0) return NativeStatus::Done;
  return code == -ETIMEDOUT ? NativeStatus::Unknown : NativeStatus::Failed;
}

NativeStatus call(Bus which, const char* service, const char* path, const char* interface,
                  const char* method, const char* signature, ...) {
  auto connection = connect(which);
  if (!connection) return NativeStatus::Failed;
  Message request;
  int r = os::dbus::sd().bus_message_new_method_call(connection->raw(), &request.m, service, path,
                                                     interface, method);
  if (r >= 0 && signature != nullptr) {
    va_list args;
    va_start(args, signature);
    r = os::dbus::sd().bus_message_appendv(request.m, signature, args);
    va_end(args);
  }
  if (r < 0) return NativeStatus::Failed;
  Message reply;
  return call_status(send(connection->raw(), request.m, reply));
}

std::optional<bool> bool_property(Bus which, const char* service, const char* path,
                                  const char* interface, const char* property) {
  auto connection = connect(which);
  if (!connection) return std::nullopt;
  Message reply;
  if (get_property(connection->raw(), service, path, interface, property, "b", reply) < 0) {
    return std::nullopt;
  }
  int value = 0;
  if (os::dbus::sd().bus_message_read(reply.m, "b", &value) < 0) return std::nullopt;
  return value != 0;
}

NativeStatus set_bool_property(Bus which, const char* service, const char* path,
                               const char* interface, const char* property, bool value) {
  return call(which, service, path, "org.freedesktop.DBus.Properties", "Set", "ssv", interface,
              property, "b", value ? 1 : 0);
}

std::optional<std::string> wifi_device() {
  auto connection = connect(Bus::System);
  if (!connection) return std::nullopt;
  sd_bus* raw = connection->raw();
  Message request;
  Message reply;
  int r = os::dbus::sd().bus_message_new_method_call(
      raw, &request.m, "org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
      "org.freedesktop.NetworkManager", "GetDevices");
  if (r >= 0) r = send(raw, request.m, reply);
  if (r >= 0) r = os::dbus::sd().bus_message_enter_container(reply.m, 'a', "o");
  if (r < 0) return std::nullopt;
  std::vector<std::string> devices;
  const char* device = nullptr;
  while ((r = os::dbus::sd().bus_message_read(reply.m, "o", &device)) > 0)
    devices.emplace_back(device);
  if (r < 0) return std::nullopt;
  // NetworkManager's device type of a Wi-Fi device.
  constexpr std::uint32_t kWifiType = 2;
  for (const std::string& path : devices) {
    Message type_reply;
    if (get_property(raw, "org.freedesktop.NetworkManager", path.c_str(),
                     "org.freedesktop.NetworkManager.Device", "DeviceType", "u", type_reply) < 0) {
      continue;
    }
    std::uint32_t type = 0;
    if (os::dbus::sd().bus_message_read(type_reply.m, "u", &type) > 0 && type == kWifiType)
      return path;
  }
  return std::nullopt;
}

std::optional<std::string> bluetooth_adapter() {
  auto connection = connect(Bus::System);
  if (!connection) return std::nullopt;
  Message request;
  Message reply;
  int r = os::dbus::sd().bus_message_new_method_call(connection->raw(), &request.m, "org.bluez",
                                                     "/", "org.freedesktop.DBus.ObjectManager",
                                                     "GetManagedObjects");
  if (r >= 0) r = send(connection->raw(), request.m, reply);
  if (r >= 0) r = os::dbus::sd().bus_message_enter_container(reply.m, 'a', "{oa{sa{sv}}}");
  if (r < 0) return std::nullopt;
  std::optional<std::string> first;
  while ((r = os::dbus::sd().bus_message_enter_container(reply.m, 'e', "oa{sa{sv}}")) > 0) {
    const char* path = nullptr;
    if (os::dbus::sd().bus_message_read(reply.m, "o", &path) < 0) return std::nullopt;
    const std::string object = path;
    if (os::dbus::sd().bus_message_enter_container(reply.m, 'a', "{sa{sv}}") < 0)
      return std::nullopt;
    while ((r = os::dbus::sd().bus_message_enter_container(reply.m, 'e', "sa{sv}")) > 0) {
      const char* interface = nullptr;
      if (os::dbus::sd().bus_message_read(reply.m, "s", &interface) < 0) return std::nullopt;
      if (std::string_view(interface) == "org.bluez.Adapter1" && (!first || object < *first)) {
        first = object;
      }
      if (os::dbus::sd().bus_message_skip(reply.m, "a{sv}") < 0 ||
          os::dbus::sd().bus_message_exit_container(reply.m) < 0) {
        return std::nullopt;
      }
    }
    if (r < 0 || os::dbus::sd().bus_message_exit_container(reply.m) < 0 ||
        os::dbus::sd().bus_message_exit_container(reply.m) < 0) {
      return std::nullopt;
    }
  }
  if (r < 0) return std::nullopt;
  return first;
}

std::optional<std::string> first_player() {
  auto connection = connect(Bus::Session);
  if (!connection) return std::nullopt;
  Message reply;
  Error error;
  int r = os::dbus::sd().bus_call_method(connection->raw(), "org.freedesktop.DBus",
                                         "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                         "ListNames", &error.e, &reply.m, "");
  if (r < 0) return std::nullopt;
  std::vector<std::string> players;
  char** names = nullptr;
  if (os::dbus::sd().bus_message_read_strv(reply.m, &names) < 0) return std::nullopt;
  for (char** name = names; name != nullptr && *name != nullptr; ++name) {
    if (std::string_view(*name).starts_with("org.mpris.MediaPlayer2.")) players.emplace_back(*name);
    free(*name);
  }
  free(names);
  if (players.empty()) return std::nullopt;
  return *std::min_element(players.begin(), players.end());
}

}  // namespace kova::os::native::bus
