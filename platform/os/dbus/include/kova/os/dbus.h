// A connection to a D-Bus message bus over sd-bus.
//
//   auto bus = kova::os::dbus::Connection::session();   // DBUS_SESSION_BUS_ADDRESS
//   if (!bus) return unavailable(bus.error());
//   bool served = bus->name_has_owner("org.freedesktop.Notifications").value_or(false);
//
// Callers that build their own messages take `raw()` and the sd-bus calls of
// "kova/os/sd_bus.h" (libsystemd is loaded when the first bus is opened;
// without it, or without a bus, there is no connection). A connection is
// used by one thread at a time; every call waits at most the connection's
// time-out.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

struct sd_bus;

namespace kova::os::dbus {

// Why a bus call failed: the negative errno sd-bus gave and, for an error
// reply, the D-Bus error name.
struct BusFailure {
  int code = 0;
  std::string name;
  friend bool operator==(const BusFailure&, const BusFailure&) = default;
};

// "<name>: <system text>" for logs and tests.
[[nodiscard]] std::string describe(const BusFailure& failure);

class Connection {
 public:
  // The user's session bus (DBUS_SESSION_BUS_ADDRESS); no bus when the
  // variable is unset or the bus does not answer.
  [[nodiscard]] static std::expected<Connection, BusFailure> session();
  // The system bus: DBUS_SYSTEM_BUS_ADDRESS, else the standard socket
  // "/run/dbus/system_bus_socket".
  [[nodiscard]] static std::expected<Connection, BusFailure> system();
  // A message bus at a D-Bus address such as "unix:path=/run/bus".
  [[nodiscard]] static std::expected<Connection, BusFailure> at(std::string_view address);

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& other) noexcept : bus_(other.bus_) { other.bus_ = nullptr; }
  Connection& operator=(Connection&& other) noexcept;
  ~Connection();

  // Whether a connection owns `name` on the bus now.
  [[nodiscard]] std::expected<bool, BusFailure> name_has_owner(std::string_view name);

  // The longest a method call waits for its reply (5 s unless set).
  void set_timeout(std::chrono::milliseconds timeout) noexcept { timeout_ = timeout; }
  [[nodiscard]] std::chrono::milliseconds timeout() const noexcept { return timeout_; }

  [[nodiscard]] sd_bus* raw() const noexcept { return bus_; }

 private:
  explicit Connection(sd_bus* bus) noexcept : bus_(bus) {}
  sd_bus* bus_ = nullptr;
  std::chrono::milliseconds timeout_{5000};
};

}  // namespace kova::os::dbus
