// Posting desktop notifications.
//
//   auto notifier = kova::os::session_notifier();
//   auto posted = notifier->post({.title = "Кова", .body = "Так будут выглядеть напоминания"});
//   // posted: the server's id, or NotifyError::Unavailable without a server
//
// The session notifier speaks org.freedesktop.Notifications on the session
// bus. Every notification of the assistant is presented alike: shown as a
// banner, kept in the notification list and with its sound; never a badge
// (the hints "transient" false, "suppress-sound" false and a sound name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kova::os {

// The application name notifications are posted under.
inline constexpr std::string_view kNotificationAppName = "Кова";

struct Notification {
  std::string title;
  std::string body;
  // Replaces the notification the server gave this id (0: a new one).
  std::uint32_t replaces = 0;
};

enum class NotifyError : std::uint8_t {
  Unavailable,  // no session bus, or no notification server on it
  Failed,       // the server did not take the notification
};

// "desktop.native_unavailable" or "desktop.notify_failed".
[[nodiscard]] std::string_view code(NotifyError error) noexcept;

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Whether a notification server is there to show notifications.
  [[nodiscard]] virtual bool available() = 0;
  // Posts one notification; the server's id for it.
  [[nodiscard]] virtual std::expected<std::uint32_t, NotifyError> post(
      const Notification& notification) = 0;
};

// The most characters (Unicode scalar values) a reminder's body may hold.
inline constexpr std::size_t kReminderBodyLimit = 200;

// The body a reminder posts: `body` trimmed of white space; none when that
// is empty or past kReminderBodyLimit.
[[nodiscard]] std::optional<std::string_view> reminder_body(std::string_view body);

// How a reminder reaches the notification server: the server's id for it,
// or 0 when it was not posted.
using ReminderPost = std::function<std::uint32_t(const Notification&)>;

// Posts a due reminder through `post`: the body is trimmed of white space;
// an empty one or one past kReminderBodyLimit posts nothing and answers 0.
// Otherwise the post's answer.
[[nodiscard]] std::uint32_t deliver_calendar_reminder(const ReminderPost& post,
                                                      std::string_view title,
                                                      std::string_view body);

// The notifier on the session bus (DBUS_SESSION_BUS_ADDRESS), connecting
// afresh for each call so that a server started later is found.
[[nodiscard]] std::unique_ptr<Notifier> session_notifier();

}  // namespace kova::os
