// The session-bus notifier against a private bus: with a notification
// service, without one, and without a bus.
#include "kova/os/notifier.h"

#include <gtest/gtest.h>

#include "kova/os_testing/notification_service.h"
#include "kova/os_testing/secret_service.h"
#include "kova/testkit/scoped_env.h"

namespace notifier_test {

using kova::os::NotifyOutcome;

TEST(SessionBusNotifier, PostsToTheServiceOnTheSessionBus) {
  kova::os_testing::PrivateBus bus;
  const kova::testkit::ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", bus.address());
  const auto notifier = kova::os::session_bus_notifier();
  // Nobody serves notifications yet.
  EXPECT_EQ(notifier->post("Напоминание", "купить хлеб"), NotifyOutcome::Unavailable);

  kova::os_testing::NotificationService service(bus.address());
  ASSERT_TRUE(service.serving());
  EXPECT_EQ(notifier->post("Напоминание", "купить хлеб"), NotifyOutcome::Delivered);
  EXPECT_EQ(service.notifications(), std::vector<std::string>{"Напоминание|купить хлеб"});
}

TEST(SessionBusNotifier, NoBusIsUnavailable) {
  const kova::testkit::ScopedEnv env("DBUS_SESSION_BUS_ADDRESS",
                                     "unix:path=/nonexistent/kova-no-bus");
  EXPECT_EQ(kova::os::session_bus_notifier()->post("Напоминание", "x"), NotifyOutcome::Unavailable);
}

}  // namespace notifier_test
