// The tool runners and the machine state readers against real tools: pactl
// on a private PulseAudio, gsettings on its key-file backend, and a fake
// NetworkManager on a private bus.
#include "kova/os/native/tools.h"

#include <gtest/gtest.h>

#include <chrono>

#include "desktop_fixture.h"
#include "kova/os/native/machine.h"
#include "support/gsettings_values.h"

namespace tools_test {

using kova::os::native::NativeStatus;
using kova::os::native::testing::Desktop;

TEST(RunTool, AnswersByExitAndKillsWhatOverrunsItsDeadline) {
  using std::chrono::milliseconds;
  struct Row {
    const char* program;
    std::initializer_list<std::string_view> args;
    NativeStatus status;
    milliseconds deadline = kova::os::native::kToolDeadline;
  };
  // The sleeper runs under a deadline of its own: it overruns any.
  const Row rows[] = {
      {"/bin/true", {}, NativeStatus::Done},
      {"/bin/sh", {"-c", "exit 1"}, NativeStatus::Failed},
      {"/nonexistent/kova-tool", {"x"}, NativeStatus::Failed},
      {"/bin/sleep", {"10"}, NativeStatus::Unknown, milliseconds(200)},
  };
  for (const Row& row : rows) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(kova::os::native::run_tool(row.program, row.args, row.deadline), row.status)
        << row.program;
    // Even the sleeper is gone after its deadline, and not before it.
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, row.deadline + std::chrono::seconds(3)) << row.program;
    if (row.status == NativeStatus::Unknown) {
      EXPECT_GE(took, row.deadline);
    }
  }
}

TEST(ReadTool, GivesOutputOnlyForACleanExitWithinTheLimit) {
  EXPECT_EQ(kova::os::native::read_tool("/bin/sh", {"-c", "printf 'Mute: yes\\n'"}), "Mute: yes\n");
  // 4096 bytes fit; 4097 do not, though the tool exited normally.
  EXPECT_EQ(
      kova::os::native::read_tool("/bin/sh", {"-c", "head -c 4096 /dev/zero | tr '\\0' a"})->size(),
      4096u);
  EXPECT_EQ(kova::os::native::read_tool("/bin/sh", {"-c", "head -c 4097 /dev/zero | tr '\\0' a"}),
            std::nullopt);
  EXPECT_EQ(kova::os::native::read_tool("/bin/sh", {"-c", "printf '\\377'"}), std::nullopt);
  EXPECT_EQ(kova::os::native::read_tool("/bin/sh", {"-c", "echo yes; exit 3"}), std::nullopt);
  // Under a deadline of its own (the readers' own deadline is waited out
  // by MachineReaders.AHungToolAnswersNothingWithinTheReadersDeadline).
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(kova::os::native::read_tool("/bin/sleep", {"10"}, std::chrono::milliseconds(200)),
            std::nullopt);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, std::chrono::milliseconds(200));
  EXPECT_LT(took, std::chrono::milliseconds(200) + std::chrono::seconds(3));
}

TEST(MachineReaders, ReadTheDesktopsOwnServices) {
  Desktop desktop;
  if (!desktop.ready()) GTEST_SKIP() << "no private bus or sound server here";

  // pactl on the null sink.
  ASSERT_EQ(kova::os::native::run_tool("pactl", {"set-sink-volume", "@DEFAULT_SINK@", "42%"}),
            NativeStatus::Done);
  EXPECT_EQ(kova::os::native::system_volume(), 42);
  EXPECT_EQ(kova::os::native::output_muted(), false);
  ASSERT_EQ(kova::os::native::run_tool("pactl", {"set-sink-mute", "@DEFAULT_SINK@", "1"}),
            NativeStatus::Done);
  EXPECT_EQ(kova::os::native::output_muted(), true);

  // NetworkManager: the Wi-Fi device is the second one.
  EXPECT_EQ(kova::os::native::wifi_power(), false);
  desktop.services().set_wireless(true);
  EXPECT_EQ(kova::os::native::wifi_power(), true);

  // The dark style in process (the process's settings, which earlier tests
  // may have changed): off, then dark.
  const auto dark = [](bool on) {
    return kova::os::native::apply_setting(
        kova::contracts::machine::Setting{decltype(kova::contracts::machine::Setting::v)(
            std::in_place_index<3>, kova::contracts::machine::Setting::Switch{on})});
  };
  ASSERT_EQ(dark(false), NativeStatus::Done);
  EXPECT_EQ(kova::os::native::dark_mode(), false);
  ASSERT_EQ(dark(true), NativeStatus::Done);
  EXPECT_EQ(kova::os::native::dark_mode(), true);

  EXPECT_EQ(kova::os::native::backlight_level(), 50);
  const auto state = kova::os::native::machine_state();
  EXPECT_EQ(state.brightness, 50);
  EXPECT_EQ(state.mute, true);
  EXPECT_EQ(state.dark_mode, true);
  EXPECT_EQ(state.wifi, true);
  EXPECT_EQ(state.bluetooth, std::nullopt);
  // The notification banners' setting, in process.
  EXPECT_EQ(state.do_not_disturb, !kova::os::native::testing::show_banners());
  // The input sources as this process's settings list them: a current one
  // whenever there are any.
  EXPECT_EQ(state.current.has_value(), !state.sources.empty());
}

TEST(MachineReaders, AHungToolAnswersNothingWithinTheReadersDeadline) {
  Desktop desktop;
  const std::string hung = (desktop.dir() / "bin" / "hung").string();
  kova::os::native::testing::write_file(hung, "#!/bin/sh\nexec sleep 30\n", true);
  kova::os::set_tool_program("pactl", hung);
  kova::os::set_tool_program("gsettings", hung);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(kova::os::native::system_volume(), std::nullopt);
  // The dark style is read in process: no tool to hang.
  EXPECT_TRUE(kova::os::native::dark_mode().has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
  kova::os::set_tool_program("pactl", "");
  kova::os::set_tool_program("gsettings", "");
}

TEST(MachineReaders, DesktopEntriesAreTheShownApplications) {
  Desktop desktop;
  const auto entry = [&](const std::filesystem::path& file, const std::string& name) {
    kova::os::native::testing::write_file(
        file, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/bin/true\n");
  };
  // Four folder levels below a root are searched, not five; a name under
  // two roots is listed once.
  const auto apps = desktop.dir() / "data" / "applications";
  entry(apps / "a" / "b" / "c" / "d" / "four.desktop", "Four Deep");
  entry(apps / "a" / "b" / "c" / "d" / "e" / "five.desktop", "Five Deep");
  entry(desktop.dir() / "no-data" / "applications" / "calm.desktop", "Calm");
  entry(desktop.dir() / "no-data" / "applications" / "other.desktop", "Other Root");
  EXPECT_EQ(
      kova::os::native::installed_applications(),
      (std::vector<std::string>{"Calm", "Four Deep", "Nested Tool", "Other Root", "Stubborn"}));
  EXPECT_EQ(kova::os::native::application_is_running("Calm"), false);
  EXPECT_EQ(kova::os::native::application_is_running("Hidden App"), false);
  EXPECT_EQ(kova::os::native::available_controls(false),
            (std::vector<kova::contracts::machine::SettingKind>{
                kova::contracts::machine::SettingKind::Mute,
                kova::contracts::machine::SettingKind::KeyboardLayout,
                kova::contracts::machine::SettingKind::DarkMode,
                kova::contracts::machine::SettingKind::WiFi}));
  EXPECT_EQ(kova::os::native::available_controls(true).front(),
            kova::contracts::machine::SettingKind::Brightness);
}

}  // namespace tools_test
