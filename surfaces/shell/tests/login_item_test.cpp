// Opening at login through the XDG autostart entry: what counts as on, the
// entry written for a program whatever its path, and the toggle.
#include "kova/shell/login_item.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"

namespace kova::shell {
namespace login_item_test {

// Missing parent folders are made first, because opening an output stream does not create them.
// Opening truncates, so a second call replaces the earlier text, and the temporary stream closes
// at the end of the statement, before the caller reads the file.
void write(const std::filesystem::path& file, std::string_view text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

TEST(LoginItem, OnOnlyForAVisibleEntryThatRunsThisProgram) {
  testkit::TempDir dir;
  const auto file = dir.path() / "autostart" / "kova.desktop";
  const std::filesystem::path program = "/opt/kova/bin/Kova";
  struct Case {
    const char* name;
    const char* text;  // nullptr: no file
    bool on;
  };
  // Several rows rule out a shortcut in the check: Kova2 begins with the whole program path, so a
  // prefix comparison would wrongly accept it, and Hidden=false shows that the value of the key
  // counts, not its presence.
  const Case cases[] = {
      {"no file", nullptr, false},
      {"this program", "[Desktop Entry]\nType=Application\nExec=/opt/kova/bin/Kova\n", true},
      {"quoted, with arguments", "[Desktop Entry]\nExec=\"/opt/kova/bin/Kova\" --quiet\n", true},
      {"hidden", "[Desktop Entry]\nExec=/opt/kova/bin/Kova\nHidden=true\n", false},
      {"hidden false", "[Desktop Entry]\nHidden=false\nExec=/opt/kova/bin/Kova\n", true},
      {"another program", "[Desktop Entry]\nExec=/usr/bin/Kova\n", false},
      {"a longer path", "[Desktop Entry]\nExec=/opt/kova/bin/Kova2\n", false},
      {"no Exec", "[Desktop Entry]\nType=Application\n", false},
      {"Exec in another group", "[Desktop Action x]\nExec=/opt/kova/bin/Kova\n", false},
      {"an unclosed quote", "[Desktop Entry]\nExec=\"/opt/kova/bin/Kova\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing a path that does not exist is no error, so this also works in the first round,
    // before the folder is made.
    std::filesystem::remove(file);
    if (c.text != nullptr) write(file, c.text);
    EXPECT_EQ(login_item::enabled(file, program), c.on);
  }
  // Unreadable (a folder in its place) counts as off.
  std::filesystem::remove(file);
  // The last case's file has to be gone by now, as a folder cannot be made where a regular file
  // stands.
  std::filesystem::create_directories(file);
  EXPECT_FALSE(login_item::enabled(file, program));
}

// The entry is one the desktop's own tools accept, with the installed icon.
TEST(LoginItem, TheWrittenEntryIsAValidDesktopEntry) {
  // The shell gives a nonzero status when it cannot find the command, which skips the test instead
  // of failing it.
  if (std::system("desktop-file-validate --help >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
  }
  testkit::TempDir dir;
  const auto file = dir.path() / "kova.desktop";
  write(file, login_item::desktop_entry("/usr/bin/Kova"));
  EXPECT_EQ(std::system(("desktop-file-validate " + file.string()).c_str()), 0);
  // The newlines on both sides make the match a whole line, so Icon=kova-small would not pass.
  EXPECT_NE(login_item::desktop_entry("/usr/bin/Kova").find("\nIcon=kova\n"), std::string::npos);
}

TEST(LoginItem, TheWrittenEntryRunsThisProgramWhateverItsPath) {
  for (const std::filesystem::path program :
       {"/opt/kova/bin/Kova", "/home/a b/Кова $HOME/`x`/\"q\"/back\\slash/Kova"}) {
    SCOPED_TRACE(program.string());
    // A round trip: the path read back must equal the one written, with its spaces, quotes, dollar
    // sign, backticks and backslash intact.
    EXPECT_EQ(login_item::exec_program(login_item::desktop_entry(program)), program.string());
  }
}

TEST(LoginItem, ToggleWritesTheWholeEntryOrRemovesIt) {
  testkit::TempDir dir;
  const auto file = dir.path() / "config" / "autostart" / "kova.desktop";
  const std::filesystem::path program = dir.path() / "my apps" / "Kova";
  ASSERT_TRUE(login_item::toggle(file, program));
  EXPECT_TRUE(login_item::enabled(file, program));
  // The mask keeps the nine read, write and execute bits, which must match exactly.
  EXPECT_EQ((std::filesystem::status(file).permissions() & std::filesystem::perms::all),
            std::filesystem::perms(0644));
  ASSERT_TRUE(login_item::toggle(file, program));
  EXPECT_FALSE(std::filesystem::exists(file));

  // A foreign or hidden entry is replaced by ours.
  write(file, "[Desktop Entry]\nExec=/usr/bin/other\n");
  // The file exists but counts as off, so this toggle turns it on and does not delete it.
  ASSERT_TRUE(login_item::toggle(file, program));
  EXPECT_TRUE(login_item::enabled(file, program));
  write(file, "[Desktop Entry]\nExec=" + program.string() + "\nHidden=true\n");
  ASSERT_TRUE(login_item::toggle(file, program));
  EXPECT_TRUE(login_item::enabled(file, program));
}

TEST(LoginItem, TheFileLivesInTheConfigurationFolder) {
  testkit::ScopedEnv home("HOME", "/home/u");
  testkit::ScopedEnv config("XDG_CONFIG_HOME", "/tmp/cfg");
  EXPECT_EQ(login_item::autostart_file(), "/tmp/cfg/autostart/kova.desktop");
  // A relative value is ignored, as the XDG base directory rules ask, and the path falls back to
  // .config under HOME.
  config.set("relative");
  EXPECT_EQ(login_item::autostart_file(), "/home/u/.config/autostart/kova.desktop");
  config.set(std::nullopt);
  EXPECT_EQ(login_item::autostart_file(), "/home/u/.config/autostart/kova.desktop");
}

}  // namespace login_item_test
}  // namespace kova::shell
