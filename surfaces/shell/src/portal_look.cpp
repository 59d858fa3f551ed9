#include "kova/shell/portal_look.h"

#include <systemd/sd-bus.h>

#include <chrono>
#include <optional>
#include <string_view>

#include "kova/os/dbus.h"

namespace kova::shell {

namespace {

// A basic value of one setting, the variants around it (one or two, by the
// portal's version) taken off.
struct SettingValue {
  std::optional<std::uint32_t> number;
  std::optional<bool> flag;
  std::optional<double> real;
};

// The value at the message's read position, under its variants.
std::optional<SettingValue> read_value(sd_bus_message* message) {
  for (int depth = 0; depth < 3; ++depth) {
    char type = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(message, &type, &contents) <= 0) break;
    if (type == 'v') {
      if (sd_bus_message_enter_container(message, 'v', contents) < 0) break;
      continue;
    }
    SettingValue read;
    if (type == 'u') {
      std::uint32_t number = 0;
      if (sd_bus_message_read_basic(message, 'u', &number) >= 0) read.number = number;
    } else if (type == 'b') {
      int flag = 0;
      if (sd_bus_message_read_basic(message, 'b', &flag) >= 0) read.flag = flag != 0;
    } else if (type == 'd') {
      double real = 0;
      if (sd_bus_message_read_basic(message, 'd', &real) >= 0) read.real = real;
    }
    return read;
  }
  return std::nullopt;
}

std::optional<SettingValue> read_setting(sd_bus* bus, const char* space, const char* key) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  std::optional<SettingValue> value;
  if (sd_bus_call_method(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                         "org.freedesktop.portal.Settings", "Read", &error, &reply, "ss", space,
                         key) >= 0) {
    value = read_value(reply);
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  return value;
}

int on_setting_changed(sd_bus_message* message, void* data, sd_bus_error*) {
  static_cast<PortalLook*>(data)->setting_changed(message);
  return 0;
}

}  // namespace

PortalLook::PortalLook() {
  if (const char* forced = std::getenv("KOVA_REDUCE_MOTION"); forced != nullptr) {
    reduce_motion_ = std::string_view(forced) == "1";
  }
  auto bus = os::dbus::Connection::session();
  if (!bus || !bus->name_has_owner("org.freedesktop.portal.Desktop").value_or(false)) return;
  sd_bus_set_method_call_timeout(bus->raw(), 1'000'000);
  if (const auto scheme = read_setting(bus->raw(), "org.freedesktop.appearance", "color-scheme")) {
    dark_ = scheme->number == 1u;
  }
  if (const auto animations =
          read_setting(bus->raw(), "org.gnome.desktop.interface", "enable-animations")) {
    if (animations->flag == false) reduce_motion_ = true;
  }
  if (const auto factor =
          read_setting(bus->raw(), "org.kde.kdeglobals.KDE", "AnimationDurationFactor")) {
    if (factor->real && *factor->real == 0.0) reduce_motion_ = true;
  }
  bus_.emplace(std::move(*bus));
  if (sd_bus_match_signal(bus_->raw(), &slot_, "org.freedesktop.portal.Desktop",
                          "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                          "SettingChanged", on_setting_changed, this) < 0) {
    slot_ = nullptr;
    bus_.reset();
  }
}

PortalLook::~PortalLook() {
  if (slot_ != nullptr) sd_bus_slot_unref(slot_);
}

int PortalLook::descriptor() const {
  return bus_ ? sd_bus_get_fd(bus_->raw()) : -1;
}

void PortalLook::process() {
  if (!bus_) return;
  while (sd_bus_process(bus_->raw(), nullptr) > 0) {
  }
}

void PortalLook::setting_changed(sd_bus_message* message) {
  const char* space = nullptr;
  const char* key = nullptr;
  if (sd_bus_message_read(message, "ss", &space, &key) < 0) return;
  if (std::string_view(space) != "org.freedesktop.appearance" ||
      std::string_view(key) != "color-scheme") {
    return;
  }
  const auto scheme = read_value(message);
  if (!scheme || !scheme->number) return;
  const bool dark = *scheme->number == 1u;
  if (dark == dark_) return;
  dark_ = dark;
  if (changed) changed();
}

}  // namespace kova::shell
