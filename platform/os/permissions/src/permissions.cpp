#include "kova/os/permissions.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kova/base/unicode.h"
#include "kova/os/audio/audio_backend.h"
#include "kova/os/calendar_settings.h"
#include "kova/os/dbus.h"
#include "kova/os/process.h"
#include "kova/os/sd_bus.h"

namespace kova::os {
namespace {

PermissionState granted_if(bool present) {
  return present ? PermissionState::Granted : PermissionState::Unavailable;
}

bool on_session_bus(const char* name) {
  auto bus = dbus::Connection::session();
  if (!bus) return false;
  return bus->name_has_owner(name).value_or(false);
}

// Whether `name` has an owner on the session bus or the bus would start one.
bool served_on_session_bus(const char* name) {
  auto bus = dbus::Connection::session();
  if (!bus) return false;
  if (bus->name_has_owner(name).value_or(false)) return true;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  bool found = false;
  if (dbus::sd().bus_call_method(bus->raw(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "ListActivatableNames", &error, &reply,
                                 "") >= 0) {
    char** names = nullptr;
    if (dbus::sd().bus_message_read_strv(reply, &names) >= 0 && names != nullptr) {
      for (char** n = names; *n != nullptr; ++n) {
        found = found || std::string_view(*n) == name;
        free(*n);
      }
      free(names);
    }
  }
  dbus::sd().bus_error_free(&error);
  dbus::sd().bus_message_unref(reply);
  return found;
}

bool connects(int domain, const sockaddr* address, socklen_t size) {
  const UniqueFd fd(::socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return false;
  int r = 0;
  do {
    r = ::connect(fd.get(), address, size);
  } while (r < 0 && errno == EINTR);
  return r == 0;
}

bool unix_display(unsigned number) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return connects(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

bool tcp_display(const std::string& host, unsigned number) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(6000 + number);
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return false;
  bool reached = false;
  for (addrinfo* a = found; a != nullptr && !reached; a = a->ai_next) {
    reached = connects(a->ai_family, a->ai_addr, a->ai_addrlen);
  }
  ::freeaddrinfo(found);
  return reached;
}

class LinuxProbe final : public PermissionProbe {
 public:
  explicit LinuxProbe(ProbeSources sources) : sources_(std::move(sources)) {}

  std::optional<PermissionSnapshot> snapshot() override { return take(); }
  // Without the buses and the display the other states ask.
  std::optional<PermissionState> microphone() override { return read_microphone(); }

  PermissionSnapshot take() {
    return PermissionSnapshot{
        .microphone = read_microphone(),
        // The desktop's calendar (Evolution Data Server) asks for no access:
        // its source registry serving the session is the grant.
        .calendar = granted_if(served_on_session_bus("org.gnome.evolution.dataserver.Sources5")),
        .notifications = granted_if(on_session_bus("org.freedesktop.Notifications")),
        .accessibility = granted_if(on_session_bus("org.a11y.Bus")),
        .screen_capture = screen_capture(),
    };
  }

  PermissionState request(Permission permission) override {
    // Nothing to ask here: the answer is the state as it stands.
    const PermissionSnapshot now = take();
    switch (permission) {
      case Permission::Microphone:
        return now.microphone;
      case Permission::Calendar:
        return now.calendar;
      case Permission::Notifications:
        return now.notifications;
      case Permission::Accessibility:
        return now.accessibility;
      case Permission::ScreenCapture:
        break;
    }
    return now.screen_capture;
  }

 private:
  PermissionState read_microphone() {
    if (std::ifstream in(sources_.sound_devices, std::ios::binary); in) {
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      if (lists_capture_device(text)) return PermissionState::Granted;
    }
    if (!sources_.sound_server) return PermissionState::Unavailable;
    // One connection for the probe's life; it is made again after the
    // server restarts.
    std::call_once(server_made_, [this] { server_ = audio::pulse_backend("kova-permissions"); });
    return granted_if(server_->has_microphone().value_or(false));
  }

  static PermissionState screen_capture() {
    const char* display = std::getenv("DISPLAY");
    return granted_if(display != nullptr && display_reachable(display));
  }

  ProbeSources sources_;
  std::once_flag server_made_;
  std::unique_ptr<audio::AudioBackend> server_;
};

}  // namespace

ProbeSources ProbeSources::from_environment() {
  ProbeSources sources;
  if (const char* devices = std::getenv("KOVA_SOUND_DEVICES"); devices != nullptr && *devices) {
    sources.sound_devices = devices;
  }
  return sources;
}

bool lists_capture_device(std::string_view text) noexcept {
  // "00-00: ALC3246 Analog : ALC3246 Analog : playback 1 : capture 1"
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    std::size_t field = 0;
    while ((field = line.find(": capture ", field)) != std::string_view::npos) {
      field += 10;
      unsigned count = 0;
      const auto [ptr, ec] = std::from_chars(line.data() + field, line.data() + line.size(), count);
      if (ec == std::errc() && ptr != line.data() + field && count > 0) return true;
    }
    start = end + 1;
  }
  return false;
}

bool display_reachable(std::string_view display) noexcept {
  const std::size_t colon = display.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view host = display.substr(0, colon);
  const std::string_view rest = display.substr(colon + 1);
  unsigned number = 0;
  const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
  if (ec != std::errc() || ptr == rest.data() || number > 59535) return false;
  if (ptr != rest.data() + rest.size() && *ptr != '.') return false;
  try {
    if (host.empty() || host == "unix") return unix_display(number);
    return tcp_display(std::string(host), number);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::unique_ptr<PermissionProbe> linux_permission_probe(ProbeSources sources) {
  return std::make_unique<LinuxProbe>(std::move(sources));
}

UsageSource build_usage_declarations() {
  return [](std::string_view key) -> std::optional<std::string> {
    if (key == "NSMicrophoneUsageDescription") {
      return "Кова слушает микрофон, когда вы к нему обращаетесь.";
    }
    if (key == "NSCalendarsFullAccessUsageDescription" || key == "NSCalendarsUsageDescription") {
      return "Кова показывает и создаёт события календаря.";
    }
    return std::nullopt;
  };
}

bool usage_declared(UsageKind kind, const UsageSource& source) {
  static constexpr std::string_view kMicrophone[] = {"NSMicrophoneUsageDescription"};
  static constexpr std::string_view kCalendar[] = {"NSCalendarsFullAccessUsageDescription",
                                                   "NSCalendarsUsageDescription"};
  const std::span<const std::string_view> keys =
      kind == UsageKind::Microphone ? std::span<const std::string_view>(kMicrophone)
                                    : std::span<const std::string_view>(kCalendar);
  if (!source) return false;
  for (const std::string_view key : keys) {
    const std::optional<std::string> text = source(key);
    if (text && !base::unicode::is_blank(*text)) return true;
  }
  return false;
}

namespace {

std::expected<void, OsError> open_pane(const char* url) {
  const std::vector<std::string> argv = tool_command({"/usr/bin/open", url});
  return start_unawaited(argv);
}

}  // namespace

std::expected<void, OsError> open_microphone_settings() {
  return open_pane("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone");
}

std::expected<void, OsError> open_notification_settings() {
  return open_pane("x-apple.systempreferences:com.apple.preference.notifications");
}

std::expected<void, OsError> open_access_settings(bool screen_recording) {
  return open_pane(
      screen_recording
          ? "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"
          : "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
}

namespace calendar {

std::expected<void, OsError> open_settings() {
  return std::unexpected(OsError{ENOENT});
}

}  // namespace calendar
}  // namespace kova::os
