/*
 * Serves the notification interface on one background thread, which does all the work on the
 * sd-bus connection. The constructor starts that thread and waits for the outcome of its setup.
 * The loop then passes each Notify call to a handler, which appends to the list under the mutex
 * that readers on other threads also take. The destructor raises a flag that the loop checks, then
 * joins.
 */
#include "kova/os_testing/notification_service.h"

#include <systemd/sd-bus.h>

#include <chrono>

namespace kova::os_testing {
namespace {

int on_notify(sd_bus_message* message, void* userdata, sd_bus_error* /*error*/) {
  auto* received = static_cast<std::pair<std::mutex*, std::vector<std::string>*>*>(userdata);
  const char* app = nullptr;
  std::uint32_t replaces = 0;
  const char* icon = nullptr;
  const char* summary = nullptr;
  const char* body = nullptr;
  // Reads just the first five arguments; the actions, hints and timeout of the declared signature
  // stay unread.
  const int r = sd_bus_message_read(message, "susss", &app, &replaces, &icon, &summary, &body);
  if (r < 0) return r;
  {
    std::lock_guard lock(*received->first);
    received->second->push_back(std::string(summary) + "|" + body);
  }
  return sd_bus_reply_method_return(message, "u",
                                    static_cast<std::uint32_t>(received->second->size()));
}

const sd_bus_vtable kNotificationsVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", on_notify, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

}  // namespace

NotificationService::NotificationService(const std::string& bus_address)
    : thread_([this, bus_address] { serve(bus_address); }) {
  // ready_ is set after a failed setup too, so a failure ends this wait early and serving() tells
  // which it was.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ready_.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

NotificationService::~NotificationService() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<std::string> NotificationService::notifications() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void NotificationService::serve(std::string address) {
  sd_bus* bus = nullptr;
  sd_bus_slot* slot = nullptr;
  std::pair<std::mutex*, std::vector<std::string>*> received{&mutex_, &received_};
  bool ok = sd_bus_new(&bus) >= 0 && sd_bus_set_address(bus, address.c_str()) >= 0 &&
            sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0 &&
            sd_bus_add_object_vtable(bus, &slot, "/org/freedesktop/Notifications",
                                     "org.freedesktop.Notifications", kNotificationsVtable,
                                     &received) >= 0 &&
            sd_bus_request_name(bus, "org.freedesktop.Notifications", 0) >= 0;
  // Stored before ready_, so a constructor that sees ready_ finds the final result here.
  serving_ = ok;
  ready_ = true;
  while (ok && !stop_.load()) {
    const int r = sd_bus_process(bus, nullptr);
    if (r < 0) break;
    // Waits at most 50 ms (the argument is in microseconds), so stop_ is noticed soon on a quiet
    // bus.
    if (r == 0) (void)sd_bus_wait(bus, 50'000);
  }
  sd_bus_slot_unref(slot);
  if (bus != nullptr) sd_bus_flush_close_unref(bus);
}

}  // namespace kova::os_testing
