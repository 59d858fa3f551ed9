// A confirmed element act through the system hand-off on a real desktop:
// an X server, a private session bus with the accessibility bus, and GTK
// dialogs (zenity) whose exit status says which button was pressed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kova/os/desktop/accessibility.h"
#include "kova/os/keychain/testing/secret_service.h"
#include "kova/os/native/handoff.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"
#include "kova/testkit/xvfb.h"

namespace xvfb_element_act_test {

using namespace kova;
using namespace std::chrono_literals;
using os::native::NativeStatus;
namespace machine = contracts::machine;
namespace desktop = os::desktop;
namespace fs = std::filesystem;

template <class T>
std::optional<T> act_test_eventually(const std::function<std::optional<T>()>& probe) {
  for (int i = 0; i < 300; ++i) {
    if (auto got = probe()) return got;
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

std::optional<desktop::WindowEntry> act_test_window(const std::string& title) {
  for (auto& entry : desktop::desktop_readers().list_windows(32)) {
    if (entry.title == title) return entry;
  }
  return std::nullopt;
}

desktop::WindowRef act_test_ref(const desktop::WindowEntry& entry) {
  return {entry.owner_name, entry.element_id, entry.window_number, entry.process_id};
}

// The act the user confirmed: this element of this window, as it was listed.
machine::ActEffect confirmed_act(const desktop::WindowEntry& window, const std::string& element_id,
                                 const desktop::ElementFingerprint& fingerprint) {
  return machine::ActEffect{
      .target = *machine::WindowRef::try_new(
          *machine::ApplicationName::try_new(window.owner_name),
          static_cast<std::uint32_t>(window.process_id), window.window_number, window.element_id),
      .element_runtime_id = *machine::ElementRuntimeId::try_new(element_id),
      .expected = machine::ElementExpectation{.fingerprint = fingerprint,
                                              .grant_id = std::nullopt,
                                              .grant_revision = 1,
                                              .expires_at = {}},
      .act = machine::ElementAction::Invoke};
}

NativeStatus carried_out(os::native::SystemNativeHandoff& handoff, machine::ActEffect effect) {
  const auto outcome =
      handoff.execute(os::native::NativeRequest{contracts::Uuid::new_v4(), std::move(effect)});
  return outcome ? outcome->status : NativeStatus::Unknown;
}

TEST(SystemHandoffElementAct, PressesTheConfirmedButtonOnlyWhileItIsTheOneConfirmed) {
  for (const char* tool :
       {"/usr/bin/zenity", "/usr/libexec/at-spi-bus-launcher", "/usr/bin/dbus-daemon"}) {
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const testkit::Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  const os::keychain::testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  const testkit::TempDir home;
  const testkit::ScopedEnv display_env("DISPLAY", x.display());
  const testkit::ScopedEnv bus_env("DBUS_SESSION_BUS_ADDRESS", bus.address());
  const std::vector<std::string> env = {
      "PATH=/usr/bin:/bin",       "HOME=" + home.path().string(),
      "DISPLAY=" + x.display(),   "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
      "XDG_RUNTIME_DIR=" + home.path().string(), "NO_AT_BRIDGE=0",
      "GTK_A11Y=atspi",           "LANG=C.UTF-8"};
  const os::keychain::testing::Child launcher("/usr/libexec/at-spi-bus-launcher",
                                              {"--launch-immediately"}, env);
  ASSERT_TRUE(bus.wait_for_name("org.a11y.Bus"));

  os::keychain::testing::Child question(
      "/usr/bin/zenity", {"--question", "--title=kova-confirm", "--text=Удалить?"}, env);
  const auto window =
      act_test_eventually<desktop::WindowEntry>([] { return act_test_window("kova-confirm"); });
  ASSERT_TRUE(window) << "the question window was not listed";
  auto& readers = desktop::desktop_readers();
  const auto elements = act_test_eventually<std::vector<desktop::ElementEntry>>(
      [&]() -> std::optional<std::vector<desktop::ElementEntry>> {
        auto listed = readers.window_elements(act_test_ref(*window), 64);
        if (!listed || listed->size() < 2) return std::nullopt;
        return *listed;
      });
  ASSERT_TRUE(elements) << "the question's buttons were not listed";
  const auto no = std::ranges::find(*elements, std::string("No"), &desktop::ElementEntry::label);
  const auto yes = std::ranges::find(*elements, std::string("Yes"), &desktop::ElementEntry::label);
  ASSERT_NE(no, elements->end());
  ASSERT_NE(yes, elements->end());

  os::native::SystemNativeHandoff handoff;
  // "No" under the fingerprint "Yes" was confirmed with is not the element
  // confirmed: nothing is pressed and the dialog stays.
  EXPECT_EQ(carried_out(handoff, confirmed_act(*window, no->element_id, yes->fingerprint)),
            NativeStatus::Failed);

  // A password dialog is never acted in, whatever it is asked to press.
  os::keychain::testing::Child password(
      "/usr/bin/zenity", {"--password", "--title=kova-secret"}, env);
  const auto secret =
      act_test_eventually<desktop::WindowEntry>([] { return act_test_window("kova-secret"); });
  ASSERT_TRUE(secret) << "the password window was not listed";
  EXPECT_EQ(carried_out(handoff, confirmed_act(*secret, yes->element_id, yes->fingerprint)),
            NativeStatus::Failed);

  // "No" as it was confirmed: the dialog answers "no" and ends with status 1.
  EXPECT_EQ(carried_out(handoff, confirmed_act(*window, no->element_id, no->fingerprint)),
            NativeStatus::Done);
  EXPECT_EQ(question.wait(), 1);
}

}  // namespace xvfb_element_act_test
