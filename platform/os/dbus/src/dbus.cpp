/*
 * Opens D-Bus connections through sd-bus functions that are looked up in libsystemd at run time.
 * Both session and system only choose an address and hand it to at, which loads the function table
 * before anything else and so makes sd() usable for the rest of the connection's life. Failures
 * travel as BusFailure values with a negative code.
 */
#include "kova/os/dbus.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "kova/base/shared_library.h"
#include "kova/os/sd_bus.h"

namespace kova::os::dbus {
namespace {

// The library the build takes sd-bus's headers from (libsystemd-dev's).
constexpr const char* kSdBusLibrary = "libsystemd.so.0";

// Frees an sd-bus error when it goes out of scope.
struct ErrorHolder {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ErrorHolder() = default;
  ErrorHolder(const ErrorHolder&) = delete;
  ErrorHolder& operator=(const ErrorHolder&) = delete;
  // Goes through sd(), so a holder may exist only once the library has loaded.
  ~ErrorHolder() { sd().bus_error_free(&error); }
};

// Accepts either sign: 2 and -2 both give -2. The name is copied, since the sd-bus error is freed
// by its holder.
BusFailure failure_of(int code, const sd_bus_error* error = nullptr) {
  BusFailure out{.code = code < 0 ? code : -code, .name = {}};
  if (error != nullptr && error->name != nullptr) out.name = error->name;
  return out;
}

}  // namespace

const SdBus* loaded_sd_bus() {
  // Initialised once for the process; a failed load is remembered as well and not tried again.
  static const std::optional<SdBus> loaded = KOVA_LOAD_FUNCTION_TABLE(
      SdBus, kSdBusLibrary, base::SharedLibrary::Binding::Lazy, "sd_", KOVA_SD_BUS_FUNCTIONS);
  return loaded ? &*loaded : nullptr;
}

const SdBus& sd() {
  return *loaded_sd_bus();
}

std::string describe(const BusFailure& failure) {
  // A code of -ENOENT without a name gives "dbus: " and the system's text for ENOENT.
  std::string text = failure.name.empty() ? std::string("dbus") : failure.name;
  text += ": ";
  text += std::strerror(-failure.code);
  return text;
}

std::expected<Connection, BusFailure> Connection::session() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') return std::unexpected(failure_of(-ENOENT));
  return at(address);
}

std::expected<Connection, BusFailure> Connection::system() {
  const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') return at("unix:path=/run/dbus/system_bus_socket");
  return at(address);
}

std::expected<Connection, BusFailure> Connection::at(std::string_view address) {
  // Without sd-bus there is no bus to reach, as when none answers.
  if (loaded_sd_bus() == nullptr) return std::unexpected(failure_of(-ELIBACC));
  sd_bus* bus = nullptr;
  int r = sd().bus_new(&bus);
  if (r < 0) return std::unexpected(failure_of(r));
  // Owns the bus from here on, so each early return below releases it. Address and client mode
  // have to be set before the start.
  Connection connection(bus);
  const std::string text(address);
  if ((r = sd().bus_set_address(bus, text.c_str())) < 0) return std::unexpected(failure_of(r));
  if ((r = sd().bus_set_bus_client(bus, 1)) < 0) return std::unexpected(failure_of(r));
  if ((r = sd().bus_start(bus)) < 0) return std::unexpected(failure_of(r));
  return connection;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // The bus held so far is released first, or it would leak.
    if (bus_ != nullptr) sd().bus_flush_close_unref(bus_);
    bus_ = other.bus_;
    timeout_ = other.timeout_;
    other.bus_ = nullptr;
  }
  return *this;
}

Connection::~Connection() {
  if (bus_ != nullptr) sd().bus_flush_close_unref(bus_);
}

std::expected<bool, BusFailure> Connection::name_has_owner(std::string_view name) {
  ErrorHolder error;
  sd_bus_message* reply = nullptr;
  const std::string text(name);
  const int r = sd().bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "NameHasOwner", &error.error, &reply,
                                     "s", text.c_str());
  if (r < 0) return std::unexpected(failure_of(r, &error.error));
  // sd-bus writes a D-Bus boolean as an int; a bool would be too small.
  int owned = 0;
  const int read = sd().bus_message_read(reply, "b", &owned);
  // Released before the check, so a failed read does not leak the reply.
  sd().bus_message_unref(reply);
  if (read < 0) return std::unexpected(failure_of(read));
  return owned != 0;
}

}  // namespace kova::os::dbus
