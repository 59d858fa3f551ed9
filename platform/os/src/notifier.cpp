/*
 * Shows desktop notifications by calling the Notify method of the freedesktop notification service
 * on the user's session bus. Each post opens its own connection, makes one call that blocks for at
 * most five seconds, and closes the connection again, so no state is kept between posts. Failures
 * become outcomes rather than exceptions.
 */
#include "kova/os/notifier.h"

#include <systemd/sd-bus.h>

#include <cstring>
#include <string>

namespace kova::os {
namespace {

// How long the service may take to answer one notification.
constexpr std::uint64_t kCallTimeoutMicros = 5'000'000;

class SessionBusNotifier final : public Notifier {
 public:
  NotifyOutcome post(std::string_view title, std::string_view body) override {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return NotifyOutcome::Unavailable;
    const NotifyOutcome outcome = call(bus, std::string(title), std::string(body));
    sd_bus_flush_close_unref(bus);
    return outcome;
  }

 private:
  static NotifyOutcome call(sd_bus* bus, const std::string& title, const std::string& body) {
    sd_bus_message* request = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // Stays in force when the message cannot be built or the service answers with an error not
    // named below.
    NotifyOutcome outcome = NotifyOutcome::Refused;
    int r = sd_bus_message_new_method_call(bus, &request, "org.freedesktop.Notifications",
                                           "/org/freedesktop/Notifications",
                                           "org.freedesktop.Notifications", "Notify");
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
    if (r >= 0)
      r = sd_bus_message_append(request, "susss", "Kova", 0U, "", title.c_str(), body.c_str());
    // The arguments must follow the signature susssasa{sv}i in order. A count of 0 appends an
    // empty array, and -1 leaves the display time to the service.
    if (r >= 0) r = sd_bus_message_append(request, "as", 0);
    if (r >= 0) r = sd_bus_message_append(request, "a{sv}", 0);
    if (r >= 0) r = sd_bus_message_append(request, "i", -1);
    if (r >= 0) {
      r = sd_bus_call(bus, request, kCallTimeoutMicros, &error, &reply);
      if (r >= 0) {
        outcome = NotifyOutcome::Delivered;
      } else if (sd_bus_error_has_name(&error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
                 sd_bus_error_has_name(&error, SD_BUS_ERROR_NAME_HAS_NO_OWNER) ||
                 sd_bus_error_has_name(&error, SD_BUS_ERROR_NO_REPLY) ||
                 !sd_bus_error_is_set(&error)) {
        // No service, no answer in time, or a failure that set no bus error.
        outcome = NotifyOutcome::Unavailable;
      } else if (sd_bus_error_has_name(&error, SD_BUS_ERROR_ACCESS_DENIED)) {
        outcome = NotifyOutcome::NotAuthorised;
      }
    }
    // Both messages may still be null here, which the unref calls accept, so success and failure
    // share this cleanup.
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(request);
    return outcome;
  }
};

}  // namespace

std::unique_ptr<Notifier> session_bus_notifier() {
  return std::make_unique<SessionBusNotifier>();
}

}  // namespace kova::os
