// The fake desktop portal (kova_fake_file_portal) on a private bus of its
// own, for the tests of the folder selection and of the forms that pick
// paths. The test points the session bus at it (DBUS_SESSION_BUS_ADDRESS)
// before anything starts a chooser, says how the next request is answered
// and reads what the portal was asked.
//
//   FakePortal portal(KOVA_FAKE_FILE_PORTAL);
//   const testkit::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", portal.address());
//   portal.answer("chosen file:///home/u/docs");   // or "cancelled", "failed", "hold"
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "kova/os/keychain/testing/secret_service.h"

namespace kova::node_host::chooser::testing {

class FakePortal {
 public:
  explicit FakePortal(std::string program) : program_(std::move(program)) {
    answer("hold");
    start();
  }

  // True once the bus and the portal on it answer.
  [[nodiscard]] bool ready() const { return ready_; }
  [[nodiscard]] const std::string& address() const { return bus_.address(); }
  [[nodiscard]] const std::filesystem::path& dir() const { return bus_.dir(); }

  // How the requests from now on are answered.
  void answer(const std::string& text) const {
    std::ofstream(answers_, std::ios::binary | std::ios::trunc) << text;
  }
  // One line per request: title TAB directory (0/1) TAB multiple (0/1).
  [[nodiscard]] std::string calls() const {
    std::ifstream in(calls_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void forget_calls() const { std::ofstream(calls_, std::ios::binary | std::ios::trunc); }

  // Ends the portal: the bus stays, with no portal on it.
  void leave() { portal_ = os::keychain::testing::Child(); }
  void start() {
    portal_ = os::keychain::testing::Child(program_, {calls_.string(), answers_.string()},
                                           {"DBUS_SESSION_BUS_ADDRESS=" + bus_.address()});
    ready_ = bus_.wait_for_name("org.freedesktop.DBus") &&
             bus_.wait_for_name("org.freedesktop.portal.Desktop");
  }

 private:
  std::string program_;
  os::keychain::testing::PrivateBus bus_;
  std::filesystem::path calls_ = bus_.dir() / "portal-calls.txt";
  std::filesystem::path answers_ = bus_.dir() / "portal-answer.txt";
  os::keychain::testing::Child portal_;
  bool ready_ = false;
};

}  // namespace kova::node_host::chooser::testing
