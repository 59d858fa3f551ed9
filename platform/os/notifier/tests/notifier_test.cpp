// The session notifier against a notification server on a private bus.
#include "kova/os/notifier.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "kova/os/keychain/testing/secret_service.h"
#include "kova/testkit/scoped_env.h"
#include "kova_test_paths.h"

namespace kova::os {
namespace notifier_test {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SessionNotifier, PostsTitleAndBodyWithThePresentationHints) {
  const os::keychain::testing::PrivateBus bus;
  ASSERT_TRUE(bus.wait_for_name("org.freedesktop.DBus"));
  const testkit::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
  const auto notifier = session_notifier();

  // No server yet: unavailable, and nothing is posted.
  EXPECT_FALSE(notifier->available());
  EXPECT_EQ(notifier->post({.title = "Кова", .body = "x"}),
            std::unexpected(NotifyError::Unavailable));
  EXPECT_EQ(code(NotifyError::Unavailable), "desktop.native_unavailable");

  const std::filesystem::path record = bus.dir() / "notifications.txt";
  const os::keychain::testing::Child server(KOVA_FAKE_NOTIFICATION_SERVER, {record.string()},
                                            {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
  ASSERT_TRUE(bus.wait_for_name("org.freedesktop.Notifications"));
  EXPECT_TRUE(notifier->available());
  const auto first = notifier->post({.title = "Кова", .body = "Так будут выглядеть напоминания"});
  ASSERT_TRUE(first);
  const auto second = notifier->post({.title = "Кова", .body = "Купить хлеб"});
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(read_text(record),
            "Кова\tКова\tТак будут выглядеть напоминания\tsound-name,suppress-sound,transient\n"
            "Кова\tКова\tКупить хлеб\tsound-name,suppress-sound,transient\n");
}

TEST(SessionNotifier, WithoutASessionBusIsUnavailable) {
  const testkit::ScopedEnv unset("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  const auto notifier = session_notifier();
  EXPECT_FALSE(notifier->available());
  EXPECT_EQ(notifier->post({.title = "Кова", .body = "x"}),
            std::unexpected(NotifyError::Unavailable));
}

// Keeps what it is asked to post.
class KeptNotifier final : public Notifier {
 public:
  bool available() override { return true; }
  std::expected<std::uint32_t, NotifyError> post(const Notification& notification) override {
    bodies.push_back(notification.body);
    return static_cast<std::uint32_t>(bodies.size());
  }
  std::vector<std::string> bodies;
};

TEST(CalendarReminder, TheBodyIsTrimmedAndHoldsAtMost200Characters) {
  std::string exact;
  for (int i = 0; i < 200; ++i) exact += "ж";
  KeptNotifier notifier;
  const ReminderPost post = [&notifier](const Notification& shown) {
    return notifier.post(shown).value_or(0);
  };
  EXPECT_EQ(deliver_calendar_reminder(post, "Напоминание", exact), 1u);
  EXPECT_EQ(deliver_calendar_reminder(post, "Напоминание", exact + "ж"), 0u);
  EXPECT_EQ(deliver_calendar_reminder(post, "Напоминание", "   "), 0u);
  EXPECT_EQ(deliver_calendar_reminder(post, "Напоминание", "  " + exact + "\n"), 2u);
  EXPECT_EQ(notifier.bodies, (std::vector<std::string>{exact, exact}));
}

}  // namespace notifier_test
}  // namespace kova::os
