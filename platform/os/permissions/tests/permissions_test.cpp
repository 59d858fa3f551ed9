// The Linux permission probe: sound devices, the session bus, the display.
#include "kova/os/permissions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "kova/os/audio/testing/sound_server.h"
#include "kova/os/calendar/testing/private_calendar.h"
#include "kova/os/calendar_settings.h"
#include "kova/os/keychain/testing/secret_service.h"
#include "kova/os/process.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"
#include "kova_test_paths.h"

namespace kova::os {
namespace permissions_test {

TEST(PermissionProbe, ACaptureDeviceInTheKernelListIsAMicrophone) {
  struct Case {
    const char* text;
    bool capture;
  };
  const Case cases[] = {
      {"00-00: ALC3246 Analog : ALC3246 Analog : playback 1 : capture 1\n", true},
      {"00-03: HDMI 0 : HDMI 0 : playback 1\n00-07: HDMI 1 : HDMI 1 : playback 1\n", false},
      {"00-00: X : X : playback 1\n01-00: USB Audio : USB Audio : capture 2", true},
      {"00-00: X : X : capture 0\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lists_capture_device(c.text), c.capture);
  }
}

TEST(PermissionProbe, StatesFollowWhatThisComputerHas) {
  const testkit::TempDir dir;
  const os::keychain::testing::PrivateBus bus;
  ASSERT_TRUE(bus.wait_for_name("org.freedesktop.DBus"));
  const testkit::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
  const testkit::ScopedEnv display("DISPLAY", std::nullopt);
  const testkit::ScopedEnv no_sound_server("PULSE_SERVER",
                                           "unix:" + (dir.path() / "none").string());
  const auto cards = dir.path() / "pcm";
  const auto probe = linux_permission_probe({.sound_devices = cards});

  // No sound card file, no sound server, no notification server, no display.
  std::optional<PermissionSnapshot> none = probe->snapshot();
  EXPECT_EQ(none, (PermissionSnapshot{.microphone = PermissionState::Unavailable,
                                      .calendar = PermissionState::Unavailable,
                                      .notifications = PermissionState::Unavailable,
                                      .accessibility = PermissionState::Unavailable,
                                      .screen_capture = PermissionState::Unavailable}));

  std::ofstream(cards) << "00-00: Fake : Fake : playback 1 : capture 1\n";
  const os::keychain::testing::Child server(KOVA_FAKE_NOTIFICATION_SERVER,
                                            {(dir.path() / "posted").string()},
                                            {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
  ASSERT_TRUE(bus.wait_for_name("org.freedesktop.Notifications"));
  EXPECT_EQ(probe->request(Permission::Microphone), PermissionState::Granted);
  EXPECT_EQ(probe->request(Permission::Calendar), PermissionState::Unavailable);
  const PermissionSnapshot some = probe->snapshot().value();
  EXPECT_EQ(some.microphone, PermissionState::Granted);
  EXPECT_EQ(some.notifications, PermissionState::Granted);
  EXPECT_EQ(some.accessibility, PermissionState::Unavailable);
}

TEST(PermissionProbe, TheCalendarIsGrantedWhereItsRegistryServesTheSession) {
  const testkit::ScopedEnv display("DISPLAY", std::nullopt);
  const auto probe = linux_permission_probe({});
  {
    const os::calendar::testing::PrivateCalendar eds;
    ASSERT_TRUE(eds.ready());
    const testkit::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", eds.address());
    EXPECT_EQ(probe->snapshot().value().calendar, PermissionState::Granted);
    EXPECT_EQ(probe->request(Permission::Calendar), PermissionState::Granted);
  }
  const os::calendar::testing::PrivateCalendar bare(false);
  ASSERT_TRUE(bare.ready());
  const testkit::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bare.address());
  EXPECT_EQ(probe->snapshot().value().calendar, PermissionState::Unavailable);
}

// Without a capture device in the kernel's list, the sound server's default
// source is the microphone, unless it only records the server's output.
TEST(PermissionProbe, TheSoundServersMicrophoneCounts) {
  using Source = os::audio::testing::PrivateSoundServer::Source;
  const testkit::TempDir dir;
  const auto cards = dir.path() / "pcm";
  std::ofstream(cards) << "00-00: HDMI : HDMI : playback 1\n";
  struct Case {
    const char* name;
    Source source;
    PermissionState microphone;
  };
  for (const Case c :
       {Case{"a null source", Source::NullSource, PermissionState::Granted},
        Case{"the output's monitor", Source::SinkMonitor, PermissionState::Unavailable}}) {
    os::audio::testing::PrivateSoundServer server(48000, 2, "float32le", c.source);
    if (!server.ready()) GTEST_SKIP() << "a private pulseaudio could not start";
    const testkit::ScopedEnv env("PULSE_SERVER", server.address());
    EXPECT_EQ(linux_permission_probe({.sound_devices = cards})->request(Permission::Microphone),
              c.microphone)
        << c.name;
    EXPECT_EQ(linux_permission_probe({.sound_devices = cards})->microphone(), c.microphone)
        << c.name;
    // Asked only when the sources say so.
    EXPECT_EQ(linux_permission_probe({.sound_devices = cards, .sound_server = false})
                  ->request(Permission::Microphone),
              PermissionState::Unavailable)
        << c.name;
  }
}

TEST(PermissionProbe, TheEnvironmentNamesTheDeviceList) {
  const testkit::TempDir dir;
  {
    const testkit::ScopedEnv unset("KOVA_SOUND_DEVICES", std::nullopt);
    EXPECT_EQ(ProbeSources::from_environment().sound_devices, "/proc/asound/pcm");
  }
  const testkit::ScopedEnv named("KOVA_SOUND_DEVICES", (dir.path() / "pcm").string());
  EXPECT_EQ(ProbeSources::from_environment().sound_devices, dir.path() / "pcm");
}

TEST(PermissionProbe, ADisplayIsReachedOnlyWhenItListens) {
  EXPECT_FALSE(display_reachable(""));
  EXPECT_FALSE(display_reachable("nonsense"));
  EXPECT_FALSE(display_reachable(":x"));
  // Display 5999 has no server on this machine.
  EXPECT_FALSE(display_reachable(":5999"));
  EXPECT_FALSE(display_reachable("127.0.0.1:5999.0"));
}

TEST(SettingsPane, EachOpenerStartsTheSettingsAtItsPaneAndFailsWithoutTheProgram) {
  const testkit::TempDir dir;
  set_tool_program("gnome-control-center", (dir.path() / "missing").string());
  EXPECT_FALSE(open_microphone_settings());
  const auto program = dir.path() / "settings";
  std::ofstream(program) << "#!/bin/sh\necho \"$@\" > " << (dir.path() / "opened").string() << "\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  set_tool_program("gnome-control-center", program.string());
  struct Case {
    const char* name;
    std::expected<void, OsError> (*open)();
    const char* pane;
  };
  const Case cases[] = {
      {"microphone", open_microphone_settings, "sound"},
      {"notifications", open_notification_settings, "notifications"},
      {"accessibility", [] { return open_access_settings(false); }, "universal-access"},
      {"screen recording", [] { return open_access_settings(true); }, "privacy"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir.path() / "opened");
    EXPECT_TRUE(c.open()) << c.name;
    std::string opened;
    for (int i = 0; i < 500 && opened.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::ifstream in(dir.path() / "opened");
      std::getline(in, opened);
    }
    EXPECT_EQ(opened, c.pane) << c.name;
  }
  set_tool_program("gnome-control-center", "");
}

TEST(UsageDeclarations, TheFirstKeyWithTextDeclaresTheKind) {
  EXPECT_TRUE(usage_declared(UsageKind::Microphone, build_usage_declarations()));
  EXPECT_TRUE(usage_declared(UsageKind::Calendar, build_usage_declarations()));
  struct Case {
    std::optional<std::string> full;
    std::optional<std::string> plain;
    bool declared;
  };
  const Case cases[] = {
      {std::nullopt, "Календарь", true},   {std::nullopt, " \t ", false},
      {"", std::nullopt, false},           {"Календарь", std::nullopt, true},
      {std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    const UsageSource source = [&c](std::string_view key) -> std::optional<std::string> {
      if (key == "NSCalendarsFullAccessUsageDescription") return c.full;
      if (key == "NSCalendarsUsageDescription") return c.plain;
      return std::nullopt;
    };
    EXPECT_EQ(usage_declared(UsageKind::Calendar, source), c.declared);
    EXPECT_FALSE(usage_declared(UsageKind::Microphone, source));
  }
  EXPECT_FALSE(usage_declared(UsageKind::Calendar, UsageSource{}));
}

TEST(CalendarSettings, ThereIsNoCalendarPaneToOpen) {
  const auto opened = kova::os::calendar::open_settings();
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().code, ENOENT);
}

}  // namespace permissions_test
}  // namespace kova::os
