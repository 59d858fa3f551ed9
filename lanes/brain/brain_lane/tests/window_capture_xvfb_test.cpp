// A real window's picture taken under its grant: an X server of the test's
// own, a window painted one colour, and a real store file.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kova/brain_lane/granted_context.h"
#include "kova/store/admission.h"
#include "kova/store/sqlite_store.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"
#include "kova/testkit/xvfb.h"

// clang-format off
// Last: its macros (None, Status, ...) clash with names in our headers.
#include <X11/Xlib.h>
// clang-format on

namespace window_capture_xvfb_test {

using namespace kova;
namespace cx = contracts::context;
namespace machine = contracts::machine;

// The PNG's pixels as 8-bit RGB, with its size.
std::vector<unsigned char> rgb_of(const std::vector<std::uint8_t>& png, std::uint32_t& width,
                                  std::uint32_t& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  const bool read = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  width = image.width;
  height = image.height;
  png_image_free(&image);
  return read ? pixels : std::vector<unsigned char>{};
}

TEST(WindowCaptureOnX, TheGrantedWindowIsPicturedAsItIsShown) {
  const testkit::Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  const testkit::ScopedEnv display_env("DISPLAY", x.display());
  Display* display = XOpenDisplay(x.display().c_str());
  ASSERT_NE(display, nullptr);
  const Window shown = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 20, 64, 48, 0,
                                           0, 0x3366CC);
  XMapWindow(display, shown);
  XClearWindow(display, shown);
  XSync(display, False);

  const testkit::TempDir dir;
  const auto store = store::admission::open(dir.file("kova.sqlite3"));
  ASSERT_TRUE(store);
  const auto now = *contracts::Timestamp::from_parts(1767225600, 0);
  const auto window = *machine::WindowRef::try_new(*machine::ApplicationName::try_new("Xlib"),
                                                   4242, shown, "x11:window");
  const contracts::Uuid grant_id = contracts::Uuid::new_v4();
  ASSERT_TRUE(store->insert_context_grant(*cx::ContextGrant::try_new(
      grant_id, cx::ContextConsumer{cx::Interactive{contracts::Uuid::new_v4()}},
      cx::ObservationSource{window}, cx::DataKind::ScreenReading, cx::ContextPurpose::ReadSummary,
      cx::ContextDestination::LocalOnly, cx::kMaxByteLimit, now,
      *contracts::Timestamp::from_parts(1767225600 + 600, 0))));
  const brain_lane::GrantHost host{.store = *store,
                                   .read_selection = {},
                                   .material = nullptr,
                                   .dispatch = {},
                                   .clock = [&] { return now; },
                                   .model = {},
                                   .read_window_image = brain_lane::desktop_window_image_reader()};

  const auto shot = brain_lane::capture_window(host, brain_lane::WindowCaptureRequest{grant_id});
  ASSERT_TRUE(shot) << int(shot.error().reason);
  EXPECT_EQ(shot->window, window);
  EXPECT_EQ(shot->width, 64u);
  EXPECT_EQ(shot->height, 48u);
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  const auto pixels = rgb_of(shot->image, width, height);
  ASSERT_EQ(pixels.size(), 64u * 48u * 3u);
  EXPECT_EQ(width, 64u);
  EXPECT_EQ(height, 48u);
  std::size_t other = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 3) {
    other += (pixels[i] != 0x33 || pixels[i + 1] != 0x66 || pixels[i + 2] != 0xCC) ? 1 : 0;
  }
  EXPECT_EQ(other, 0u) << "pixels of another colour";

  // A window no longer shown gives no picture.
  XUnmapWindow(display, shown);
  XSync(display, False);
  const auto hidden = brain_lane::capture_window(host, brain_lane::WindowCaptureRequest{grant_id});
  ASSERT_FALSE(hidden);
  EXPECT_EQ(hidden.error().reason, brain::ContextRefusalReason::Unavailable);
  XMapWindow(display, shown);
  XSync(display, False);

  // Without a display, or under a grant for the window's text only, there
  // is no picture either.
  struct Case {
    const char* name;
    std::optional<std::string> display;
    cx::DataKind kind;
    brain::ContextRefusalReason reason;
  };
  for (const Case& c : {Case{"no display", std::nullopt, cx::DataKind::ScreenReading,
                             brain::ContextRefusalReason::Unavailable},
                        Case{"a text grant", x.display(), cx::DataKind::VisibleText,
                             brain::ContextRefusalReason::Denied}}) {
    const testkit::ScopedEnv other_display("DISPLAY", c.display);
    const contracts::Uuid other_grant = contracts::Uuid::new_v4();
    ASSERT_TRUE(store->insert_context_grant(*cx::ContextGrant::try_new(
        other_grant, cx::ContextConsumer{cx::Interactive{contracts::Uuid::new_v4()}},
        cx::ObservationSource{window}, c.kind, cx::ContextPurpose::ReadSummary,
        cx::ContextDestination::LocalOnly, cx::kMaxByteLimit, now,
        *contracts::Timestamp::from_parts(1767225600 + 600, 0))));
    const auto refused =
        brain_lane::capture_window(host, brain_lane::WindowCaptureRequest{other_grant});
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().reason, c.reason) << c.name;
  }
  XDestroyWindow(display, shown);
  XCloseDisplay(display);
}

}  // namespace window_capture_xvfb_test
