// sd-bus's functions, taken from libsystemd the first time a bus is opened
// rather than at the program's start. Code that builds its own messages on a
// Connection's raw() bus calls them through sd():
//
//   auto bus = kova::os::dbus::Connection::session();  // loads the library
//   if (!bus) return unavailable();
//   sd_bus_message* reply = nullptr;
//   kova::os::dbus::sd().bus_call_method(bus->raw(), ...);
#pragma once

#include <systemd/sd-bus.h>

namespace kova::os::dbus {

// The functions by their names without the "sd_" in front.
#define KOVA_SD_BUS_FUNCTIONS(X) \
  X(bus_call)                    \
  X(bus_call_method)             \
  X(bus_error_free)              \
  X(bus_flush_close_unref)       \
  X(bus_message_append)          \
  X(bus_message_appendv)         \
  X(bus_message_close_container) \
  X(bus_message_enter_container) \
  X(bus_message_exit_container)  \
  X(bus_message_new_method_call) \
  X(bus_message_open_container)  \
  X(bus_message_read)            \
  X(bus_message_read_array)      \
  X(bus_message_read_strv)       \
  X(bus_message_skip)            \
  X(bus_message_unref)           \
  X(bus_new)                     \
  X(bus_set_address)             \
  X(bus_set_bus_client)          \
  X(bus_start)

struct SdBus {
#define KOVA_SD_BUS_FIELD(name) decltype(&::sd_##name) name;
  KOVA_SD_BUS_FUNCTIONS(KOVA_SD_BUS_FIELD)
#undef KOVA_SD_BUS_FIELD
};

// The functions; null when libsystemd cannot be loaded or lacks one of them.
[[nodiscard]] const SdBus* loaded_sd_bus();

// The functions once a Connection exists: opening it loaded them.
[[nodiscard]] const SdBus& sd();

}  // namespace kova::os::dbus
