#include "kova/os/native/machine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "bus_calls.h"
#include "desktop_settings.h"
#include "kova/os/process.h"

namespace kova::os::native {
namespace {

using contracts::machine::Setting;
using contracts::machine::SettingKind;

constexpr const char* kNetworkManager = "org.freedesktop.NetworkManager";
constexpr const char* kNetworkManagerPath = "/org/freedesktop/NetworkManager";
constexpr const char* kOwnSession = "/org/freedesktop/login1/session/auto";
constexpr const char* kBluez = "org.bluez";
constexpr const char* kAdapter = "org.bluez.Adapter1";

// The scan limits of the application entries.
constexpr std::size_t kEntryLimit = 10000;
constexpr std::size_t kNameLimit = 512;
constexpr int kDepthLimit = 4;

// An unsigned decimal number with an optional leading "+".
std::optional<unsigned> unsigned_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<long long> file_number(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string text;
  if (!in || !std::getline(in, text)) return std::nullopt;
  const std::string_view trimmed = trim_blank(text);
  long long value = 0;
  const auto [end, error] =
      std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  if (trimmed.empty() || error != std::errc() || end != trimmed.data() + trimmed.size()) {
    return std::nullopt;
  }
  return value;
}

// The first backlight device (by name) with its current and largest value.
struct Backlight {
  std::string name;
  long long value = 0;
  long long max = 0;
};

std::optional<Backlight> first_backlight() {
  const std::filesystem::path root = os::tool_program("/sys/class/backlight");
  std::error_code error;
  std::vector<std::string> names;
  for (std::filesystem::directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const auto value = file_number(root / name / "brightness");
    const auto max = file_number(root / name / "max_brightness");
    if (value && max && *max > 0 && *value >= 0) return Backlight{name, *value, *max};
  }
  return std::nullopt;
}

// "Key=value" lines of the "[Desktop Entry]" group.
struct EntryFields {
  std::string name;
  std::string exec;
  std::string type;
  bool hidden = false;
};

std::optional<EntryFields> read_entry(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  EntryFields fields;
  bool in_group = false;
  std::string line;
  while (std::getline(in, line)) {
    const std::string_view text = trim_blank(line);
    if (text.starts_with('[')) {
      in_group = text == "[Desktop Entry]";
      continue;
    }
    if (!in_group) continue;
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trim_blank(text.substr(0, equals));
    const std::string_view value = trim_blank(text.substr(equals + 1));
    if (key == "Name") fields.name = value;
    if (key == "Exec") fields.exec = value;
    if (key == "Type") fields.type = value;
    if ((key == "NoDisplay" || key == "Hidden") && value == "true") fields.hidden = true;
  }
  return fields;
}

// The resolved path of the program an Exec line starts.
std::string program_of(std::string_view exec) {
  std::string first;
  if (exec.starts_with('"')) {
    const std::size_t close = exec.find('"', 1);
    if (close == std::string_view::npos) return {};
    first = exec.substr(1, close - 1);
  } else {
    first = exec.substr(0, exec.find_first_of(" \t"));
  }
  if (first.empty()) return {};
  if (!first.starts_with('/')) {
    auto found = os::find_on_path(first, true);
    if (!found) return {};
    first = std::move(*found);
  }
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(first, error);
  return error ? std::string() : resolved.string();
}

std::vector<std::filesystem::path> application_roots() {
  std::vector<std::filesystem::path> roots;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && *data_home == '/') {
    roots.emplace_back(data_home);
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    roots.emplace_back(std::filesystem::path(home) / ".local" / "share");
  }
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  const std::string_view list =
      dirs != nullptr && *dirs != '\0' ? std::string_view(dirs) : "/usr/local/share:/usr/share";
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = list.find(':', start);
    const std::string_view entry = list.substr(start, colon - start);
    if (entry.starts_with('/')) roots.emplace_back(entry);
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  for (auto& root : roots) root /= "applications";
  return roots;
}

std::optional<bool> switch_of(const SettingReading& reading) {
  if (const auto* on = std::get_if<SettingReading::Switch>(&reading.v)) return on->on;
  return std::nullopt;
}

}  // namespace

std::optional<bool> output_muted() {
  const auto text = read_tool("pactl", {"get-sink-mute", "@DEFAULT_SINK@"});
  if (!text) return std::nullopt;
  const std::string_view answer = trim_blank(*text);
  if (answer == "Mute: yes") return true;
  if (answer == "Mute: no") return false;
  return std::nullopt;
}

std::optional<std::uint8_t> system_volume() {
  const auto text = read_tool("pactl", {"get-sink-volume", "@DEFAULT_SINK@"});
  if (!text) return std::nullopt;
  // "Volume: front-left: 32768 /  50% / -18.06 dB,   front-right: ...": the
  // first channel's percentage.
  const std::string_view answer = trim_blank(*text);
  if (!answer.starts_with("Volume:")) return std::nullopt;
  const std::size_t percent = answer.find('%');
  if (percent == std::string_view::npos) return std::nullopt;
  std::size_t start = percent;
  while (start > 0 && answer[start - 1] >= '0' && answer[start - 1] <= '9') --start;
  const auto value = unsigned_number(answer.substr(start, percent - start));
  if (!value || *value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

std::optional<bool> wifi_power() {
  if (!bus::wifi_device()) return std::nullopt;
  return bus::bool_property(bus::Bus::System, kNetworkManager, kNetworkManagerPath,
                            kNetworkManager, "WirelessEnabled");
}

std::optional<bool> bluetooth_power() {
  const auto adapter = bus::bluetooth_adapter();
  if (!adapter) return std::nullopt;
  return bus::bool_property(bus::Bus::System, kBluez, adapter->c_str(), kAdapter, "Powered");
}

std::optional<bool> dark_mode() {
  return desktop::dark_mode();
}

std::optional<std::uint8_t> backlight_level() {
  const auto light = first_backlight();
  if (!light) return std::nullopt;
  const double percent =
      std::round(static_cast<double>(light->value) * 100.0 / static_cast<double>(light->max));
  return static_cast<std::uint8_t>(std::clamp(percent, 0.0, 100.0));
}

bool brightness_available() {
  return first_backlight().has_value();
}

std::vector<DesktopEntry> desktop_entries() {
  std::vector<DesktopEntry> entries;
  std::size_t seen = 0;
  for (const auto& root : application_roots()) {
    // Depth-first, as a stack of (folder, depth).
    std::vector<std::pair<std::filesystem::path, int>> stack{{root, 0}};
    while (!stack.empty() && seen < kEntryLimit && entries.size() < kNameLimit) {
      const auto [folder, depth] = stack.back();
      stack.pop_back();
      std::error_code error;
      std::vector<std::filesystem::directory_entry> listed;
      for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
           it.increment(error)) {
        listed.push_back(*it);
      }
      std::sort(listed.begin(), listed.end());
      for (const auto& item : listed) {
        if (++seen > kEntryLimit || entries.size() >= kNameLimit) break;
        std::error_code kind_error;
        const auto status = item.symlink_status(kind_error);
        if (kind_error) continue;
        if (std::filesystem::is_directory(status)) {
          if (depth < kDepthLimit) stack.emplace_back(item.path(), depth + 1);
          continue;
        }
        if (item.path().extension() != ".desktop") continue;
        const auto fields = read_entry(item.path());
        if (!fields || fields->hidden || fields->type != "Application" || fields->name.empty()) {
          continue;
        }
        entries.push_back(DesktopEntry{fields->name, item.path().string(), program_of(fields->exec)});
      }
    }
  }
  return entries;
}

std::vector<std::string> installed_applications() {
  std::vector<std::string> names;
  for (DesktopEntry& entry : desktop_entries()) names.push_back(std::move(entry.name));
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::optional<std::vector<int>> application_processes(std::string_view name) {
  std::optional<std::string> program;
  for (DesktopEntry& entry : desktop_entries()) {
    if (entry.name == name) {
      program = std::move(entry.program);
      break;
    }
  }
  std::vector<int> found;
  if (!program) return found;
  if (program->empty()) return std::nullopt;
  std::error_code error;
  std::filesystem::directory_iterator it("/proc", error);
  if (error) return std::nullopt;
  const uid_t me = ::getuid();
  for (const std::filesystem::directory_iterator end; !error && it != end; it.increment(error)) {
    const std::string pid = it->path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat info {};
    if (::stat(it->path().c_str(), &info) != 0 || info.st_uid != me) continue;
    // A process that ended (a zombie included) has no executable link.
    std::error_code link_error;
    const auto exe = std::filesystem::read_symlink(it->path() / "exe", link_error);
    if (!link_error && exe == *program) found.push_back(std::stoi(pid));
  }
  if (error) return std::nullopt;
  return found;
}

std::optional<bool> application_is_running(std::string_view name) {
  const auto processes = application_processes(name);
  if (!processes) return std::nullopt;
  return !processes->empty();
}

NativeStatus apply_setting(const Setting& setting) {
  switch (setting.kind()) {
    case SettingKind::Brightness: {
      const auto light = first_backlight();
      if (!light) return NativeStatus::Failed;
      const unsigned level = std::min<unsigned>(std::get<0>(setting.v).level.value(), 100);
      const auto value = static_cast<std::uint32_t>(
          std::llround(static_cast<double>(light->max) * level / 100.0));
      return bus::call(bus::Bus::System, bus::kLogind, kOwnSession, "org.freedesktop.login1.Session",
                       "SetBrightness", "ssu", "backlight", light->name.c_str(), value);
    }
    case SettingKind::Mute:
      return run_tool("pactl",
                      {"set-sink-mute", "@DEFAULT_SINK@", std::get<1>(setting.v).on ? "1" : "0"});
    case SettingKind::DarkMode:
      return desktop::set_dark_mode(std::get<3>(setting.v).on) ? NativeStatus::Done
                                                               : NativeStatus::Failed;
    case SettingKind::WiFi:
      if (!bus::wifi_device()) return NativeStatus::Failed;
      return bus::set_bool_property(bus::Bus::System, kNetworkManager, kNetworkManagerPath,
                                    kNetworkManager, "WirelessEnabled", std::get<4>(setting.v).on);
    case SettingKind::KeyboardLayout:
      return desktop::select_input_source(std::get<2>(setting.v).source.str()) ? NativeStatus::Done
                                                                               : NativeStatus::Failed;
    case SettingKind::Bluetooth: {
      const auto adapter = bus::bluetooth_adapter();
      if (!adapter) return NativeStatus::Failed;
      return bus::set_bool_property(bus::Bus::System, kBluez, adapter->c_str(), kAdapter,
                                    "Powered", std::get<5>(setting.v).on);
    }
    case SettingKind::DoNotDisturb:
      return desktop::set_do_not_disturb(std::get<6>(setting.v).on) ? NativeStatus::Done
                                                                    : NativeStatus::Failed;
  }
  return NativeStatus::Failed;
}

SettingReading read_setting(SettingKind kind) {
  const auto of_switch = [](std::optional<bool> on) {
    return on ? SettingReading{SettingReading::Switch{*on}} : SettingReading{};
  };
  switch (kind) {
    case SettingKind::Brightness:
      if (const auto level = backlight_level()) return {SettingReading::Level{*level}};
      return {};
    case SettingKind::Mute:
      return of_switch(output_muted());
    case SettingKind::DarkMode:
      return of_switch(dark_mode());
    case SettingKind::WiFi:
      return of_switch(wifi_power());
    case SettingKind::KeyboardLayout: {
      const auto sources = desktop::input_sources();
      if (!sources || !sources->current) return {};
      return {SettingReading::Source{*sources->current}};
    }
    case SettingKind::Bluetooth:
      return of_switch(bluetooth_power());
    case SettingKind::DoNotDisturb:
      return of_switch(desktop::do_not_disturb());
  }
  return {};
}

MachineState machine_state() {
  MachineState state;
  state.brightness = backlight_level();
  state.mute = switch_of(read_setting(SettingKind::Mute));
  state.dark_mode = dark_mode();
  state.wifi = wifi_power();
  state.bluetooth = bluetooth_power();
  state.do_not_disturb = desktop::do_not_disturb();
  if (auto sources = desktop::input_sources()) {
    state.sources = std::move(sources->sources);
    state.current = std::move(sources->current);
  }
  return state;
}

std::vector<SettingKind> available_controls(bool brightness_loaded) {
  std::vector<SettingKind> controls;
  if (brightness_loaded) controls.push_back(SettingKind::Brightness);
  controls.insert(controls.end(), {SettingKind::Mute, SettingKind::KeyboardLayout,
                                   SettingKind::DarkMode, SettingKind::WiFi});
  return controls;
}

std::vector<SettingKind> available_controls() {
  static const bool loaded = brightness_available();
  return available_controls(loaded);
}

}  // namespace kova::os::native
