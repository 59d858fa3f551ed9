#include "kova/os/notifier.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "kova/base/unicode.h"
#include "kova/os/dbus.h"
#include "kova/os/sd_bus.h"

namespace kova::os {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// How long the server is given to answer; -1: its default display time.
constexpr std::chrono::milliseconds kCallTimeout{3000};
constexpr std::int32_t kDefaultExpiry = -1;

class MessageHolder {
 public:
  MessageHolder() = default;
  MessageHolder(const MessageHolder&) = delete;
  MessageHolder& operator=(const MessageHolder&) = delete;
  ~MessageHolder() { dbus::sd().bus_message_unref(message_); }
  sd_bus_message** out() { return &message_; }
  sd_bus_message* get() const { return message_; }

 private:
  sd_bus_message* message_ = nullptr;
};

// The Notify call: app name, replaced id, icon, summary, body, no actions,
// the presentation hints and the default expiry.
int append_notify(sd_bus_message* m, const Notification& n) {
  const std::string app(kNotificationAppName);
  int r = dbus::sd().bus_message_append(m, "susss", app.c_str(), n.replaces, "", n.title.c_str(),
                                        n.body.c_str());
  if (r < 0) return r;
  if ((r = dbus::sd().bus_message_append(m, "as", 0)) < 0) return r;
  if ((r = dbus::sd().bus_message_open_container(m, 'a', "{sv}")) < 0) return r;
  // Kept in the list after it is shown, with its sound.
  if ((r = dbus::sd().bus_message_append(m, "{sv}", "transient", "b", 0)) < 0) return r;
  if ((r = dbus::sd().bus_message_append(m, "{sv}", "suppress-sound", "b", 0)) < 0) return r;
  if ((r = dbus::sd().bus_message_append(m, "{sv}", "sound-name", "s", "message-new-instant")) <
      0) {
    return r;
  }
  if ((r = dbus::sd().bus_message_close_container(m)) < 0) return r;
  return dbus::sd().bus_message_append(m, "i", kDefaultExpiry);
}

class SessionNotifier final : public Notifier {
 public:
  bool available() override {
    auto bus = dbus::Connection::session();
    if (!bus) return false;
    return bus->name_has_owner(kService).value_or(false);
  }

  std::expected<std::uint32_t, NotifyError> post(const Notification& notification) override {
    auto bus = dbus::Connection::session();
    if (!bus || !bus->name_has_owner(kService).value_or(false)) {
      return std::unexpected(NotifyError::Unavailable);
    }
    MessageHolder call;
    if (dbus::sd().bus_message_new_method_call(bus->raw(), call.out(), kService, kPath, kInterface,
                                               "Notify") < 0 ||
        append_notify(call.get(), notification) < 0) {
      return std::unexpected(NotifyError::Failed);
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    MessageHolder reply;
    const auto usec = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(kCallTimeout).count());
    const int r = dbus::sd().bus_call(bus->raw(), call.get(), usec, &error, reply.out());
    dbus::sd().bus_error_free(&error);
    if (r < 0) return std::unexpected(NotifyError::Failed);
    std::uint32_t id = 0;
    if (dbus::sd().bus_message_read(reply.get(), "u", &id) < 0)
      return std::unexpected(NotifyError::Failed);
    return id;
  }
};

}  // namespace

std::string_view code(NotifyError error) noexcept {
  switch (error) {
    case NotifyError::Unavailable:
      return "desktop.native_unavailable";
    case NotifyError::Failed:
      break;
  }
  return "desktop.notify_failed";
}

std::optional<std::string_view> reminder_body(std::string_view body) {
  const std::string_view trimmed = base::unicode::trim(body);
  // Scalar values: every byte but the continuation bytes of UTF-8 starts one.
  const auto length = static_cast<std::size_t>(std::ranges::count_if(
      trimmed, [](char c) { return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U; }));
  if (length == 0 || length > kReminderBodyLimit) return std::nullopt;
  return trimmed;
}

std::uint32_t deliver_calendar_reminder(const ReminderPost& post, std::string_view title,
                                        std::string_view body) {
  const std::optional<std::string_view> shown = reminder_body(body);
  if (!shown) return 0;
  return post(Notification{.title = std::string(title), .body = std::string(*shown)});
}

std::unique_ptr<Notifier> session_notifier() {
  return std::make_unique<SessionNotifier>();
}

}  // namespace kova::os
