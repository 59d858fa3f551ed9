// The bus calls of the machine readers and of the hand-off: each waits at
// most 5 s, and tells a refusal from an answer that never came.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kova/os/native/tools.h"

struct sd_bus;
struct sd_bus_message;

namespace kova::os::native::bus {

inline constexpr const char* kLogind = "org.freedesktop.login1";

enum class Bus : std::uint8_t { Session, System };

// How a call ended: Done, Failed (no bus, an error reply) or Unknown (no
// reply in time).
NativeStatus call_status(int code) noexcept;

// Calls a method whose arguments `append` adds; Done when it answered.
// `append` may be null for a call without arguments.
NativeStatus call(Bus which, const char* service, const char* path, const char* interface,
                  const char* method, const char* signature = nullptr, ...);

// A boolean property; none on any failure.
std::optional<bool> bool_property(Bus which, const char* service, const char* path,
                                  const char* interface, const char* property);

// Sets a boolean property.
NativeStatus set_bool_property(Bus which, const char* service, const char* path,
                               const char* interface, const char* property, bool value);

// NetworkManager's first Wi-Fi device (its object path); none without one.
std::optional<std::string> wifi_device();

// BlueZ's first Bluetooth adapter on the system bus (its object path, the
// smallest of those BlueZ lists); none without one.
std::optional<std::string> bluetooth_adapter();

// The first MPRIS player on the session bus, by name; none without one.
std::optional<std::string> first_player();

}  // namespace kova::os::native::bus
