// What this computer says about itself, and the settings the assistant may
// change, through the Linux desktop's own services:
//
//   volume, mute     pactl on the default sink (PulseAudio, or PipeWire's
//                    server for it)
//   dark mode        gsettings, "color-scheme" of "org.gnome.desktop.interface"
//   Wi-Fi            NetworkManager on the system bus ("WirelessEnabled" and
//                    the first Wi-Fi device)
//   brightness       the first device of "/sys/class/backlight" to read,
//                    logind's session SetBrightness to write
//   applications     desktop entries of the XDG data folders; a running one
//                    is a process of this user whose executable is the
//                    entry's program
//   Bluetooth        BlueZ on the system bus ("Powered" of the first adapter)
//   do-not-disturb   GSettings in process: "show-banners" of
//                    "org.gnome.desktop.notifications", off when on
//   keyboard layouts GSettings: "sources" and "mru-sources" of
//                    "org.gnome.desktop.input-sources"
//
// Without an adapter or the schemas those read as unknown and are never
// set. Every reader is bounded (tools by the
// readers' 2.5 s deadline, bus calls by 5 s) and answers nothing or unknown
// on any failure; none keeps state. Yes-no answers are three-valued: an
// empty optional is unknown, which never counts as yes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kova/contracts/machine.h"
#include "kova/os/native/machine_state.h"
#include "kova/os/native/tools.h"

namespace kova::os::native {

// Whether the default sink is muted.
[[nodiscard]] std::optional<bool> output_muted();
// The default sink's volume in percent, 0 to 255.
[[nodiscard]] std::optional<std::uint8_t> system_volume();
// Whether wireless networking is on; unknown without a Wi-Fi device.
[[nodiscard]] std::optional<bool> wifi_power();
// Whether the first Bluetooth adapter is powered; unknown without one.
[[nodiscard]] std::optional<bool> bluetooth_power();
// Whether the desktop prefers a dark appearance, read in process as
// do-not-disturb and the layouts are; unknown without the desktop's schema.
[[nodiscard]] std::optional<bool> dark_mode();
// The first backlight's level in percent; none without a backlight.
[[nodiscard]] std::optional<std::uint8_t> backlight_level();
// Whether a backlight can be read and set: without one the brightness
// functions count as not loaded.
[[nodiscard]] bool brightness_available();

// An application of the desktop entries.
struct DesktopEntry {
  std::string name;     // "Name" of the entry
  std::string file;     // the entry's path
  std::string program;  // the absolute, resolved path of its Exec program; empty if unknown
};

// The shown application entries ("Type=Application", neither NoDisplay nor
// Hidden) of "applications" in XDG_DATA_HOME and XDG_DATA_DIRS, in their
// precedence order: at most 512, from at most 10000 folder entries, four
// folder levels deep.
[[nodiscard]] std::vector<DesktopEntry> desktop_entries();
// Their names, sorted byte-wise, without repeats.
[[nodiscard]] std::vector<std::string> installed_applications();
// The processes of this user that run the program of the first entry named
// `name` (none when no entry has that name); unknown when the entry's
// program or the process list cannot be read.
[[nodiscard]] std::optional<std::vector<int>> application_processes(std::string_view name);
// Whether any such process runs.
[[nodiscard]] std::optional<bool> application_is_running(std::string_view name);

// One setting read back.
struct SettingReading {
  struct Level {
    std::uint8_t value = 0;
    friend bool operator==(const Level&, const Level&) = default;
  };
  struct Switch {
    bool on = false;
    friend bool operator==(const Switch&, const Switch&) = default;
  };
  struct Source {
    std::string id;
    friend bool operator==(const Source&, const Source&) = default;
  };
  struct Unknown {
    friend bool operator==(const Unknown&, const Unknown&) = default;
  };
  std::variant<Unknown, Level, Switch, Source> v;
  friend bool operator==(const SettingReading&, const SettingReading&) = default;
};

// Sets one setting: Failed for a keyboard layout that is not one of the
// desktop's sources, for Bluetooth without an adapter, for do-not-disturb
// and layouts without their schemas (nothing is touched), and for
// brightness without a backlight; otherwise the status of the tool, bus or
// settings call.
[[nodiscard]] NativeStatus apply_setting(const contracts::machine::Setting& setting);
// Reads one setting back.
[[nodiscard]] SettingReading read_setting(contracts::machine::SettingKind kind);

// A snapshot of the settings the machine screen shows.
[[nodiscard]] MachineState machine_state();

// The machine's standing controls, in setting order: brightness (only when
// its functions are loaded), mute, keyboard layout, dark mode and Wi-Fi;
// never Bluetooth or do-not-disturb, which the computer screen shows only
// when the machine reports them.
[[nodiscard]] std::vector<contracts::machine::SettingKind> available_controls(
    bool brightness_loaded);
// The same, with whether a backlight could be found, looked at once per
// process.
[[nodiscard]] std::vector<contracts::machine::SettingKind> available_controls();

}  // namespace kova::os::native
