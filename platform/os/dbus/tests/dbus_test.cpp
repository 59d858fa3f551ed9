// The session bus helper on a private message bus.
#include "kova/os/dbus.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "kova/os/keychain/testing/secret_service.h"
#include "kova/os/sd_bus.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"
#include "kova_test_paths.h"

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

// libsystemd is loaded when the first bus is opened: where the library the
// loader finds by its name lacks sd-bus's functions, there is no bus, and
// the failure says a library was missing rather than that no bus listened.
// (A process of its own, which runs this test again up to the statement:
// the loader reads its search path once, at the start.)
TEST(DbusConnectionDeathTest, WithoutSdBussFunctionsThereIsNoBus) {
  const kova::testkit::TempDir libraries;
  std::filesystem::copy_file(SD_BUS_STANDIN, libraries.path() / "libsystemd.so.0");
  const kova::testkit::ScopedEnv search("LD_LIBRARY_PATH", libraries.path().string());
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // The loader keeps the parent's folder: the child's own copy goes.
        std::filesystem::remove_all(libraries.path());
        const kova::testkit::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS",
                                               "unix:path=/nonexistent/kova-bus");
        const auto at = Connection::at("unix:path=/nonexistent/kova-bus");
        const auto session_bus = Connection::session();
        const bool none = !at && at.error().code == -ELIBACC && !session_bus &&
                          session_bus.error().code == -ELIBACC && loaded_sd_bus() == nullptr;
        std::exit(none ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace dbus_test
}  // namespace kova::os::dbus
