// Bluetooth, do-not-disturb and keyboard layouts on the private desktop: a
// fake BlueZ adapter on the system bus, GSettings on the key-file backend
// with the system's schemas; and each without its source.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "desktop_fixture.h"
#include "kova/os/native/machine.h"
#include "support/gsettings_values.h"

namespace desktop_settings_test {

namespace machine = kova::contracts::machine;
using kova::os::native::apply_setting;
using kova::os::native::NativeStatus;
using kova::os::native::read_setting;
using kova::os::native::SettingReading;
using kova::os::native::testing::Desktop;

// The dark style (3), Bluetooth (5) or do-not-disturb (6) on or off.
machine::Setting switch_of(std::size_t kind, bool on) {
  using V = decltype(machine::Setting::v);
  const machine::Setting::Switch value{on};
  if (kind == 3) return machine::Setting{V(std::in_place_index<3>, value)};
  return machine::Setting{kind == 5 ? V(std::in_place_index<5>, value)
                                    : V(std::in_place_index<6>, value)};
}

machine::Setting layout(const char* id) {
  return machine::Setting{decltype(machine::Setting::v)(
      std::in_place_index<2>,
      machine::Setting::KeyboardLayout{*machine::InputSourceId::try_new(id)})};
}

TEST(DesktopSettings, BluetoothIsTheFirstAdaptersPower) {
  {
    Desktop desktop(true);
    ASSERT_TRUE(desktop.ready());
    EXPECT_EQ(read_setting(machine::SettingKind::Bluetooth),
              SettingReading{SettingReading::Switch{false}});
    EXPECT_EQ(apply_setting(switch_of(5, true)), NativeStatus::Done);
    EXPECT_TRUE(desktop.services().powered());
    EXPECT_EQ(desktop.services().calls(), std::vector<std::string>{"Powered true"});
    EXPECT_EQ(read_setting(machine::SettingKind::Bluetooth),
              SettingReading{SettingReading::Switch{true}});
    EXPECT_EQ(kova::os::native::machine_state().bluetooth, true);
  }
  // No adapter: unknown, and nothing is asked to change.
  Desktop desktop;
  ASSERT_TRUE(desktop.ready());
  EXPECT_EQ(read_setting(machine::SettingKind::Bluetooth), SettingReading{});
  EXPECT_EQ(apply_setting(switch_of(5, true)), NativeStatus::Failed);
  EXPECT_TRUE(desktop.services().calls().empty());
  EXPECT_EQ(kova::os::native::machine_state().bluetooth, std::nullopt);
}

TEST(DesktopSettings, DoNotDisturbHidesTheNotificationBanners) {
  Desktop desktop;
  ASSERT_TRUE(apply_setting(switch_of(6, false)) == NativeStatus::Done);
  EXPECT_TRUE(kova::os::native::testing::show_banners());
  EXPECT_EQ(read_setting(machine::SettingKind::DoNotDisturb),
            SettingReading{SettingReading::Switch{false}});
  EXPECT_EQ(apply_setting(switch_of(6, true)), NativeStatus::Done);
  EXPECT_FALSE(kova::os::native::testing::show_banners());
  EXPECT_EQ(read_setting(machine::SettingKind::DoNotDisturb),
            SettingReading{SettingReading::Switch{true}});
  EXPECT_EQ(kova::os::native::machine_state().do_not_disturb, true);
  EXPECT_EQ(apply_setting(switch_of(6, false)), NativeStatus::Done);
}

TEST(DesktopSettings, TheDarkStyleIsTheInterfacesColourScheme) {
  Desktop desktop;
  EXPECT_EQ(apply_setting(switch_of(3, true)), NativeStatus::Done);
  EXPECT_EQ(read_setting(machine::SettingKind::DarkMode),
            SettingReading{SettingReading::Switch{true}});
  EXPECT_EQ(kova::os::native::machine_state().dark_mode, true);
  EXPECT_EQ(apply_setting(switch_of(3, false)), NativeStatus::Done);
  EXPECT_EQ(read_setting(machine::SettingKind::DarkMode),
            SettingReading{SettingReading::Switch{false}});
}

TEST(DesktopSettings, KeyboardLayoutsListTheSourcesAndSwitchTheCurrentOne) {
  Desktop desktop;
  ASSERT_TRUE(kova::os::native::testing::set_input_sources(
      {{"xkb", "us"}, {"xkb", "ru"}, {"xkb", "us+dvorak"}, {"ibus", "anthy"}, {"xkb", "de.x"}},
      {{"xkb", "ru"}, {"xkb", "us"}}));
  const auto state = kova::os::native::machine_state();
  EXPECT_EQ(
      state.sources,
      (std::vector<std::pair<std::string, std::string>>{
          {"xkb:us", "en"}, {"xkb:ru", "ru"}, {"xkb:us.dvorak", "en"}, {"ibus:anthy", "ibus"}}));
  EXPECT_EQ(state.current, std::optional<std::string>("xkb:ru"));
  EXPECT_EQ(read_setting(machine::SettingKind::KeyboardLayout),
            SettingReading{SettingReading::Source{"xkb:ru"}});

  EXPECT_EQ(apply_setting(layout("xkb:us.dvorak")), NativeStatus::Done);
  EXPECT_EQ(kova::os::native::testing::used_input_sources(),
            (std::vector<std::pair<std::string, std::string>>{
                {"xkb", "us+dvorak"}, {"xkb", "ru"}, {"xkb", "us"}}));
  EXPECT_EQ(read_setting(machine::SettingKind::KeyboardLayout),
            SettingReading{SettingReading::Source{"xkb:us.dvorak"}});
  // A source the desktop does not list is never written.
  EXPECT_EQ(apply_setting(layout("xkb:fr")), NativeStatus::Failed);
  EXPECT_EQ(read_setting(machine::SettingKind::KeyboardLayout),
            SettingReading{SettingReading::Source{"xkb:us.dvorak"}});
}

// Without the desktop's schemas (a process of its own: GLib reads the
// schemas once): no source for any of the three, so their rows are hidden,
// and nothing changes.
TEST(DesktopSettingsDeathTest, WithoutTheSchemasEachHasNoSource) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool none = false;
        {
          // Stopped before the exit: its services hold the pipe the parent
          // reads the outcome from.
          Desktop desktop;
          setenv("GSETTINGS_SCHEMA_DIR", (desktop.dir() / "no-schemas").c_str(), 1);
          none = read_setting(machine::SettingKind::DoNotDisturb) == SettingReading{} &&
                 read_setting(machine::SettingKind::KeyboardLayout) == SettingReading{} &&
                 read_setting(machine::SettingKind::DarkMode) == SettingReading{} &&
                 !kova::os::native::machine_state().dark_mode.has_value() &&
                 apply_setting(switch_of(3, true)) == NativeStatus::Failed &&
                 apply_setting(switch_of(6, true)) == NativeStatus::Failed &&
                 apply_setting(layout("xkb:us")) == NativeStatus::Failed &&
                 kova::os::native::machine_state().sources.empty();
        }
        std::exit(none ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace desktop_settings_test
