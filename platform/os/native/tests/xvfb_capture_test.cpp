// The capture request through the system hand-off on an X server of the
// test's own: a window of its own, the whole screen, and the requests that
// take no picture.
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/os/native/handoff.h"
#include "kova/testkit/files.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"
#include "kova/testkit/xvfb.h"

namespace xvfb_capture_test {

using namespace kova;
using os::native::NativeStatus;
namespace machine = contracts::machine;
namespace fs = std::filesystem;

machine::ScreenCaptureTarget window_target(std::uint64_t window) {
  return {*machine::WindowRef::try_new(*machine::ApplicationName::try_new("Xlib"), 4242, window,
                                       "x11:window")};
}

TEST(SystemHandoffCapture, TakesTheWindowOrTheScreenAndProvesTheFile) {
  const testkit::Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  const testkit::ScopedEnv display_env("DISPLAY", x.display());
  Display* display = XOpenDisplay(x.display().c_str());
  ASSERT_NE(display, nullptr);
  const Window shown =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 5, 5, 40, 30, 0, 0, 0xFF8800);
  XMapWindow(display, shown);
  XSync(display, False);

  const testkit::TempDir dir;
  struct Row {
    const char* name;
    machine::ScreenCaptureTarget target;
    fs::path path;
    NativeStatus status;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };
  const Row rows[] = {
      {"the window", window_target(shown), dir.path() / "window.png", NativeStatus::Done, 40, 30},
      {"the screen",
       {machine::PrimaryScreen{}},
       dir.path() / "screen.png",
       NativeStatus::Done,
       1280,
       800},
      {"window 0", window_target(0), dir.path() / "zero.png", NativeStatus::Failed},
      {"no such window", window_target(shown + 1000), dir.path() / "gone.png",
       NativeStatus::Failed},
      {"a missing folder",
       {machine::PrimaryScreen{}},
       dir.path() / "missing" / "a.png",
       NativeStatus::Failed},
      // The desktop's pictures folder is made, as its user folders tool would.
      {"the pictures folder, not made yet",
       {machine::PrimaryScreen{}},
       dir.path() / "home" / "Снимки" / "screen.png",
       NativeStatus::Done,
       1280,
       800},
  };
  const testkit::ScopedEnv home("HOME", (dir.path() / "home").string());
  const testkit::ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "config").string());
  fs::create_directories(dir.path() / "config");
  std::ofstream(dir.path() / "config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Снимки\"\n";
  os::native::SystemNativeHandoff handoff;
  for (const Row& row : rows) {
    const contracts::Uuid id = contracts::Uuid::new_v4();
    const auto outcome = handoff.execute(
        os::native::NativeRequest{id, machine::ScreenCaptureEffect{row.target, row.path.string()}});
    ASSERT_TRUE(outcome) << row.name;
    EXPECT_EQ(outcome->operation_id, id) << row.name;
    EXPECT_EQ(outcome->status, row.status) << row.name;
    if (row.status != NativeStatus::Done) {
      EXPECT_FALSE(fs::exists(row.path)) << row.name;
      continue;
    }
    const auto* shot = std::get_if<os::native::ScreenCaptured>(&outcome->data);
    ASSERT_NE(shot, nullptr) << row.name;
    EXPECT_EQ(shot->width, row.width) << row.name;
    EXPECT_EQ(shot->height, row.height) << row.name;
    const std::string bytes = testkit::read_file(row.path);
    ASSERT_FALSE(bytes.empty()) << row.name;
    EXPECT_EQ(shot->sha256_hex, base::hex_encode(base::sha256(bytes))) << row.name;
  }
  XDestroyWindow(display, shown);
  XCloseDisplay(display);
}

}  // namespace xvfb_capture_test
