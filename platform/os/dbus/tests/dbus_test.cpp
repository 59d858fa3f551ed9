// The session bus helper on a private message bus.
#include "kova/os/dbus.h"

#include <gtest/gtest.h>

#include "kova/os/keychain/testing/secret_service.h"
#include "kova/testkit/scoped_env.h"

namespace kova::os::dbus {
namespace dbus_test {

TEST(DbusConnection, AnswersWhetherANameHasAnOwner) {
  const os::keychain::testing::PrivateBus bus;
  ASSERT_TRUE(bus.wait_for_name("org.freedesktop.DBus"));
  auto connection = Connection::at(bus.address());
  ASSERT_TRUE(connection) << describe(connection.error());
  EXPECT_EQ(connection->name_has_owner("org.freedesktop.DBus"), true);
  EXPECT_EQ(connection->name_has_owner("org.freedesktop.Notifications"), false);
}

TEST(DbusConnection, TheSystemBusIsTheOneTheEnvironmentNames) {
  const os::keychain::testing::PrivateBus bus;
  ASSERT_TRUE(bus.wait_for_name("org.freedesktop.DBus"));
  {
    const kova::testkit::ScopedEnv named("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
    auto connection = Connection::system();
    ASSERT_TRUE(connection) << describe(connection.error());
    EXPECT_EQ(connection->name_has_owner("org.freedesktop.DBus"), true);
  }
  const kova::testkit::ScopedEnv elsewhere("DBUS_SYSTEM_BUS_ADDRESS",
                                           "unix:path=/nonexistent/kova-system-bus");
  EXPECT_FALSE(Connection::system());
}

TEST(DbusConnection, NoBusIsAFailureValue) {
  {
    const kova::testkit::ScopedEnv unset("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    EXPECT_FALSE(Connection::session());
  }
  const auto none = Connection::at("unix:path=/nonexistent/kova-bus");
  ASSERT_FALSE(none);
  EXPECT_LT(none.error().code, 0);
}

}  // namespace dbus_test
}  // namespace kova::os::dbus
