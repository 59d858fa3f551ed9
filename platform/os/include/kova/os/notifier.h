// Desktop notifications: a title and a body shown to the user.
//
//   std::unique_ptr<os::Notifier> notifier = os::session_bus_notifier();
//   if (notifier->post("Напоминание", "купить хлеб") == os::NotifyOutcome::Delivered) ...
//
// On Linux the notification goes to org.freedesktop.Notifications on the
// session bus. A missing bus or a missing notification service is
// `Unavailable`; the service answering with an error is `Refused`. Tests use
// a fake of their own behind the same interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace kova::os {

enum class NotifyOutcome : std::uint8_t {
  Delivered,      // the service took the notification
  NotAuthorised,  // the user does not allow notifications
  Unavailable,    // no bus, or nobody serves notifications on it
  Refused,        // the service answered with an error
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows one notification; never waits longer than a few seconds.
  [[nodiscard]] virtual NotifyOutcome post(std::string_view title, std::string_view body) = 0;
};

// The notifier over the session bus of the environment
// (DBUS_SESSION_BUS_ADDRESS); a bus is opened for each post, so a bus that
// comes up later is found.
[[nodiscard]] std::unique_ptr<Notifier> session_bus_notifier();

}  // namespace kova::os
