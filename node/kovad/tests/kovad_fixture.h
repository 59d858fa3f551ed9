// The fixture of kovad's end-to-end tests: the real daemon program on a
// temporary data folder, and a private session bus with a notification
// server for the tests that watch what kovad notifies.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kova/daemon/testing/daemon_test.h"
#include "kova/os/keychain/testing/secret_service.h"
#include "kova/wire/message.h"
#include "kova_test_paths.h"

namespace kova::daemon::testing {

inline const std::string kKovad = KOVAD;

using DaemonTest = DaemonProgramTest<kKovad>;

// The last palette among the frames a client was replayed on connecting.
inline std::optional<wire::Event::Palette> replayed_palette(const std::vector<std::string>& frames) {
  std::optional<wire::Event::Palette> palette;
  for (const std::string& frame : frames) {
    auto message = wire::parse_node_message(frame);
    if (!message) continue;
    const auto* event = std::get_if<wire::NodeMessage::Event>(&message->v);
    if (event == nullptr) continue;
    if (const auto* p = std::get_if<wire::Event::Palette>(&event->event.v)) palette = *p;
  }
  return palette;
}

// A private session bus with the test notification server on it; the
// server appends each notification it is sent to posted().
class NotificationBus {
 public:
  NotificationBus() {
    // The server gives up when the bus does not answer yet.
    if (!bus_.wait_for_name("org.freedesktop.DBus")) return;
    server_ = os::keychain::testing::Child(KOVA_FAKE_NOTIFICATION_SERVER, {posted().string()},
                                           {"DBUS_SESSION_BUS_ADDRESS=" + bus_.address()});
    ready_ = bus_.wait_for_name("org.freedesktop.Notifications");
  }

  // Whether the bus and the notification server on it answer.
  [[nodiscard]] bool ready() const { return ready_; }
  [[nodiscard]] const std::string& address() const { return bus_.address(); }
  // A temporary folder of the bus's own, removed with it.
  [[nodiscard]] const std::filesystem::path& dir() const { return bus_.dir(); }
  [[nodiscard]] std::filesystem::path posted() const { return bus_.dir() / "posted.txt"; }

 private:
  os::keychain::testing::PrivateBus bus_;
  os::keychain::testing::Child server_;
  bool ready_ = false;
};

}  // namespace kova::daemon::testing
