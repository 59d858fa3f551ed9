// The readers and the capture on a real desktop: an X server, a private
// session bus with the accessibility bus on it, and GTK dialogs (zenity).
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kova/base/sha.h"
#include "kova/os/desktop/accessibility.h"
#include "kova/os/desktop/capture.h"
#include "kova/os/keychain/testing/secret_service.h"
#include "kova/testkit/temp_dir.h"
#include "kova/testkit/xvfb.h"

#include "../src/x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kova::os::desktop {
namespace xvfb_desktop_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Polls until the probe returns an engaged optional. What ends the wait is that a value is
// present, not what it is: with T = bool, a probe returning false would also stop it, so the
// probes here return true or nullopt. Callers spell out T because it can't be deduced from a
// lambda through std::function.
template <class T>
std::optional<T> eventually(const std::function<std::optional<T>()>& probe) {
  // 300 probes with 50 ms after each give up after about 15 seconds, plus whatever time the probes
  // take themselves.
  for (int i = 0; i < 300; ++i) {
    if (auto got = probe()) return got;
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

std::vector<std::string> child_env(const std::string& display, const std::string& bus,
                                   const fs::path& home) {
  // HOME points at the temporary folder so that GTK picks up the settings.ini written under its
  // .config. LANG=C.UTF-8 keeps button labels untranslated, which the lookups of "Yes", "No" and
  // "OK" rely on, and still lets Cyrillic arguments through.
  return {"PATH=/usr/bin:/bin", "HOME=" + home.string(), "DISPLAY=" + display,
          "DBUS_SESSION_BUS_ADDRESS=" + bus, "XDG_RUNTIME_DIR=" + home.string(),
          "NO_AT_BRIDGE=0", "GTK_A11Y=atspi", "LANG=C.UTF-8"};
}

std::optional<WindowEntry> window_titled(const std::string& title) {
  // The list is read afresh on each call, so this can serve as a probe for eventually(). The title
  // must match exactly and the first match wins, which is why each dialog in the test has a title
  // of its own.
  for (auto& entry : desktop_readers().list_windows(32)) {
    if (entry.title == title) return entry;
  }
  return std::nullopt;
}

// The initialiser is positional: its order has to follow the order of the fields in WindowRef.
WindowRef ref_of(const WindowEntry& entry) {
  return {entry.owner_name, entry.element_id, entry.window_number, entry.process_id};
}

// The window's pixels as 8-bit RGB, read by this test on its own.
std::vector<unsigned char> window_pixels(Display* display, Window window, int& width,
                                         int& height) {
  // Width and height are set from the server's answer even when no image comes back. XGetImage
  // needs the window mapped and wholly on the screen, and parts covered by another window may not
  // hold its own pixels, so the dialog has to be in front before this is called.
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  width = attributes.width;
  height = attributes.height;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  std::vector<unsigned char> rgb;
  if (image == nullptr) return rgb;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // For example 0x336699 is pushed as 0x33, 0x66, 0x99. Rows are packed without padding, the
      // same layout png_pixels returns, so the two vectors can be compared directly.
      const unsigned long pixel = XGetPixel(image, x, y);  // 24-bit TrueColor: 0xRRGGBB
      rgb.push_back(static_cast<unsigned char>((pixel >> 16) & 0xFF));
      rgb.push_back(static_cast<unsigned char>((pixel >> 8) & 0xFF));
      rgb.push_back(static_cast<unsigned char>(pixel & 0xFF));
    }
  }
  // Frees the pixel data together with the XImage structure.
  XDestroyImage(image);
  return rgb;
}

// Returns an empty vector when the file can't be read. If the header itself fails, width and
// height are left untouched, so the caller initialises them first.
std::vector<unsigned char> png_pixels(const fs::path& path, unsigned& width, unsigned& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::vector<unsigned char> rgb;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return rgb;
  // The format is set between the two libpng calls: it makes the second one convert to 8-bit RGB,
  // and PNG_IMAGE_SIZE below is computed from it. The row stride of 0 passed to the final read
  // means tightly packed rows.
  image.format = PNG_FORMAT_RGB;
  width = image.width;
  height = image.height;
  rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) rgb.clear();
  return rgb;
}

std::string sha256_hex(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the file's raw bytes. A file that can't be opened reads as empty, and the result is then
  // the hash of no bytes.
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  base::Sha256 sha;
  sha.update(bytes);
  std::string hex;
  for (const auto byte : std::move(sha).finish()) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // High half first, then the low one, so a byte such as 0x0B becomes "0b" and keeps its leading
    // zero.
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// A plain window of another "application" laid over the others.
Window cover_window(Display* display) {
  const Window root = DefaultRootWindow(display);
  const Window cover = XCreateSimpleWindow(display, root, 0, 0, 1280, 800, 0, 0, 0);
  // XClassHint holds non-const pointers, hence the casts; XSetClassHint only reads the strings to
  // store them as a property.
  XClassHint hint{const_cast<char*>("cover"), const_cast<char*>("Cover")};
  XSetClassHint(display, cover, &hint);
  // Xlib takes format-32 property data as an array of long, even where long has 64 bits, so the
  // value must be an unsigned long and not a 32-bit integer.
  const unsigned long pid = 1;
  XChangeProperty(display, cover, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
  XMapRaised(display, cover);
  // Waits until the server has handled the requests, so that a reader on another connection
  // already finds the cover mapped and on top. The caller destroys the window.
  XSync(display, False);
  return cover;
}

}  // namespace xvfb_desktop_test

using namespace xvfb_desktop_test;

// The window list with a window manager's stacking list on the root (set
// here, as a manager would): only what is on screen is listed, and the
// desktop itself (its background and icons) is no window of it.
TEST(DesktopOnX, TheWindowListHoldsOnlyWindowsOnScreen) {
  if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "/usr/bin/Xvfb is not installed";
  // The server object outlives the client connection: XCloseDisplay runs at the end of the body,
  // before this object is destroyed.
  const testkit::Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ::setenv("DISPLAY", x.display().c_str(), 1);
  Display* display = XOpenDisplay(x.display().c_str());
  ASSERT_NE(display, nullptr);
  const Window root = DefaultRootWindow(display);
  // Despite its name this writes any format-32 property: the callers pass atoms and window ids
  // with the matching type. The last argument of XChangeProperty counts elements, not bytes.
  const auto cardinals = [&](Window window, const char* name, Atom type,
                             const std::vector<unsigned long>& values) {
    XChangeProperty(display, window, XInternAtom(display, name, False), type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()),
                    static_cast<int>(values.size()));
  };
  struct Case {
    const char* owner;
    bool mapped;
    bool hidden_state;
    const char* type;  // the window's _NET_WM_WINDOW_TYPE, when it has one
    bool listed;
  };
  // Each row isolates one rule. "Hidden" is mapped, so being mapped is not enough when the state
  // says hidden; "Dock" has a window type too, so it is the desktop type that excludes a window,
  // not having a type at all.
  const Case cases[] = {
      {"Shown", true, false, nullptr, true},
      {"Minimised", false, false, nullptr, false},
      {"Hidden", true, true, nullptr, false},
      {"Desktop", true, false, "_NET_WM_WINDOW_TYPE_DESKTOP", false},
      {"Dock", true, false, "_NET_WM_WINDOW_TYPE_DOCK", true},
  };
  std::vector<unsigned long> stacking;
  for (const Case& row : cases) {
    const Window window = XCreateSimpleWindow(display, root, 10, 10, 200, 100, 0, 0, 0);
    // The instance name is the same for all rows and the class differs, so finding a row by
    // owner_name below also shows that the owner comes from the class.
    XClassHint hint{const_cast<char*>("kova"), const_cast<char*>(row.owner)};
    XSetClassHint(display, window, &hint);
    if (row.hidden_state) {
      cardinals(window, "_NET_WM_STATE", XA_ATOM,
                {XInternAtom(display, "_NET_WM_STATE_HIDDEN", False)});
    }
    if (row.type != nullptr) {
      cardinals(window, "_NET_WM_WINDOW_TYPE", XA_ATOM, {XInternAtom(display, row.type, False)});
    }
    if (row.mapped) XMapWindow(display, window);
    // Unmapped and hidden windows go into the stacking list as well; leaving them out of the
    // result is the job of the code under test.
    stacking.push_back(window);
  }
  // This property is how a window manager announces itself to clients under the EWMH convention;
  // any existing window serves for that here.
  cardinals(root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, {stacking.front()});
  cardinals(root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW, stacking);
  // The window list may be read over another connection, so everything sent on this one has to
  // reach the server first.
  XSync(display, False);

  const auto listed = x11::windows();
  for (const Case& row : cases) {
    const bool found = std::ranges::any_of(
        listed, [&](const auto& window) { return window.owner_name == row.owner; });
    EXPECT_EQ(found, row.listed) << row.owner;
  }
  XCloseDisplay(display);
}

TEST(DesktopOnX, ReadsInsertsCapturesAndFocusesRealWindows) {
  // GTEST_SKIP returns from the test, so nothing has been started when a tool is absent.
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/zenity", "/usr/bin/xdotool",
                           "/usr/libexec/at-spi-bus-launcher", "/usr/bin/dbus-daemon"}) {
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  // The server, bus and folder are declared before the child processes that use them, and so are
  // destroyed after them.
  const testkit::Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  const os::keychain::testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  const testkit::TempDir home;
  ::setenv("DISPLAY", x.display().c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  // A caret that does not blink and no animations keep the pixels still.
  fs::create_directories(home.path() / ".config" / "gtk-3.0");
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // any dialog starts.
  std::ofstream(home.path() / ".config" / "gtk-3.0" / "settings.ini")
      << "[Settings]\ngtk-cursor-blink=false\ngtk-enable-animations=false\n";
  const auto env = child_env(x.display(), bus.address(), home.path());
  const os::keychain::testing::Child launcher("/usr/libexec/at-spi-bus-launcher",
                                              {"--launch-immediately"}, env);
  // The dialogs look for the accessibility bus as they start, so its name must be on the session
  // bus before the first one is launched.
  ASSERT_TRUE(bus.wait_for_name("org.a11y.Bus"));

  const std::string entry_text = "Привет, мир";
  os::keychain::testing::Child entry(
      "/usr/bin/zenity", {"--entry", "--title=kova-entry", "--text=", "--entry-text=" + entry_text},
      env);
  Readers& readers = desktop_readers();
  const auto entry_window =
      eventually<WindowEntry>([] { return window_titled("kova-entry"); });
  ASSERT_TRUE(entry_window) << "the entry window was not listed";
  EXPECT_EQ(entry_window->owner_name, "Zenity");
  EXPECT_TRUE(entry_window->element_id.starts_with("ax2:"));

  Display* display = XOpenDisplay(x.display().c_str());
  ASSERT_NE(display, nullptr);
  XWindowAttributes attributes{};
  // Zero means failure. The check shows that window_number is an X window id the server knows, as
  // window_pixels and capture_window rely on later.
  ASSERT_NE(XGetWindowAttributes(display, entry_window->window_number, &attributes), 0);
  EXPECT_GT(attributes.width, 0);

  const WindowRef ref = ref_of(*entry_window);
  // The text is 11 characters, 20 bytes in UTF-8, far below the limit of 4096, so it must come
  // back whole and not marked as truncated.
  const auto text = readers.window_text(ref, 4096);
  ASSERT_TRUE(text) << name(text.error());
  EXPECT_EQ(text->text, entry_text);
  EXPECT_FALSE(text->truncated);

  // Another application's window over the dialog; switching brings the
  // dialog back to the front and gives it the keyboard.
  const Window cover = cover_window(display);
  EXPECT_EQ(readers.focus_application("zenity"), Outcome::Done);
  // The first entry is the frontmost window, so a list of one is enough to see that the dialog is
  // now above the cover.
  const auto front = readers.list_windows(1);
  ASSERT_EQ(front.size(), 1U);
  EXPECT_EQ(front.front().window_number, entry_window->window_number);

  // The caret at the end of the text, nothing selected.
  os::keychain::testing::Child end_key("/usr/bin/xdotool", {"key", "--clearmodifiers", "End"}, env);
  end_key.wait();
  // xdotool ending doesn't mean GTK has handled the key yet, hence the polling. Unavailable is the
  // answer when nothing is selected. If the text were still selected, the insert below would
  // replace it instead of adding to its end.
  const auto caret = eventually<bool>([&]() -> std::optional<bool> {
    const auto selection = readers.window_selection(ref, 4096);
    if (!selection && selection.error() == ContextError::Unavailable) return true;
    return std::nullopt;
  });
  ASSERT_TRUE(caret);
  EXPECT_EQ(readers.insert_text(" и ещё", ref), Outcome::Done);
  const auto after = readers.window_text(ref, 4096);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->text, entry_text + " и ещё");

  // Over a selection: GTK leaves the caret after the typed text, nothing
  // selected, and the field's text says the selection was replaced.
  os::keychain::testing::Child select_keys(
      "/usr/bin/xdotool", {"key", "--clearmodifiers", "shift+Left", "shift+Left", "shift+Left"},
      env);
  select_keys.wait();
  // Each shift+Left extends the selection by one character: "ё", "щё", "ещё". Waiting for all
  // three matters, because an insert after two would leave the "е" in the field.
  const auto selected = eventually<bool>([&]() -> std::optional<bool> {
    const auto selection = readers.window_selection(ref, 4096);
    if (selection && selection->text == "ещё") return true;
    return std::nullopt;
  });
  ASSERT_TRUE(selected);
  EXPECT_EQ(readers.insert_text("всё", ref), Outcome::Done);
  const auto replaced = readers.window_text(ref, 4096);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->text, entry_text + " и всё");

  const testkit::TempDir shots;
  const fs::path shot = shots.path() / "entry.png";
  // The dialog has drawn itself once two looks at it agree.
  int width = 0;
  int height = 0;
  ASSERT_TRUE(eventually<bool>([&]() -> std::optional<bool> {
    // Width and height are filled by reference on each look. Without this wait a redraw after the
    // last insert could fall between the capture and the comparison read.
    const auto first = window_pixels(display, entry_window->window_number, width, height);
    std::this_thread::sleep_for(100ms);
    if (first == window_pixels(display, entry_window->window_number, width, height)) return true;
    return std::nullopt;
  }));
  const auto source = x11_capture_source();
  const auto captured = capture_window(*source, entry_window->window_number, shot);
  ASSERT_TRUE(captured);
  // Read again after the capture, for comparison with the PNG, and independently of the capture
  // source.
  const auto seen = window_pixels(display, entry_window->window_number, width, height);
  EXPECT_EQ(captured->width, static_cast<unsigned>(width));
  EXPECT_EQ(captured->height, static_cast<unsigned>(height));
  unsigned png_width = 0;
  unsigned png_height = 0;
  const auto written = png_pixels(shot, png_width, png_height);
  EXPECT_EQ(png_width, static_cast<unsigned>(width));
  EXPECT_EQ(png_height, static_cast<unsigned>(height));
  std::size_t differing = 0;
  // The count only feeds the failure message. It covers the length both vectors share, so an
  // unreadable PNG gives 0 differing bytes; the equality check below still fails, since it
  // compares sizes too.
  for (std::size_t i = 0; i < std::min(written.size(), seen.size()); ++i) {
    differing += written[i] != seen[i] ? 1 : 0;
  }
  EXPECT_TRUE(written == seen) << "the PNG's pixels differ from the window's: " << differing
                               << " of " << seen.size() << " bytes";
  const auto evidence = capture_evidence(shot);
  ASSERT_TRUE(evidence);
  // The hash is of the PNG file's bytes, not of its pixels, in lowercase hexadecimal.
  EXPECT_EQ(evidence->content_hash, sha256_hex(shot));
  EXPECT_EQ(evidence->size_bytes, fs::file_size(shot));

  os::keychain::testing::Child password("/usr/bin/zenity", {"--password", "--title=kova-password"},
                                        env);
  const auto password_window =
      eventually<WindowEntry>([] { return window_titled("kova-password"); });
  ASSERT_TRUE(password_window) << "the password window was not listed";
  // The window is listed like any other; it is reading its content that is refused. The assertion
  // comes first because error() may only be called when there is no value.
  const auto refused = readers.window_text(ref_of(*password_window), 4096);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ContextError::Refused);

  // Nothing in the password dialog is offered or pressed.
  EXPECT_EQ(readers.window_elements(ref_of(*password_window), 64).error(), ContextError::Refused);

  // A question's buttons are listed with their actions; pressing "Yes"
  // answers the dialog, which ends with status 0.
  os::keychain::testing::Child question(
      "/usr/bin/zenity", {"--question", "--title=kova-question", "--text=Продолжить?"}, env);
  const auto question_window =
      eventually<WindowEntry>([] { return window_titled("kova-question"); });
  ASSERT_TRUE(question_window) << "the question window was not listed";
  const WindowRef asked = ref_of(*question_window);
  const auto elements = eventually<std::vector<ElementEntry>>(
      [&]() -> std::optional<std::vector<ElementEntry>> {
        auto listed = readers.window_elements(asked, 64);
        // A window can be listed before its buttons are, so an error or fewer than two elements
        // means trying again.
        if (!listed || listed->size() < 2) return std::nullopt;
        return *listed;
      });
  ASSERT_TRUE(elements) << "the question's buttons were not listed";
  const auto yes = std::ranges::find(*elements, std::string("Yes"), &ElementEntry::label);
  ASSERT_NE(yes, elements->end());
  EXPECT_TRUE(yes->element_id.starts_with("ax2:"));
  EXPECT_EQ(yes->role, "push button");
  EXPECT_NE(std::ranges::find(yes->actions, std::string("click")), yes->actions.end());
  // An id this window never gave, and an act the button has no action for.
  EXPECT_EQ(readers.act(asked, "ax2:00000000-0000-4000-8000-000000000000",
                        contracts::machine::ElementAction::Invoke),
            Outcome::NotDone);
  // The element and window are right here, only the action doesn't fit. The dialog has to survive
  // each NotDone call, as the steps below still press its button.
  EXPECT_EQ(readers.act(asked, yes->element_id, contracts::machine::ElementAction::Collapse),
            Outcome::NotDone);
  // The password dialog's window is not acted in, whatever the id.
  EXPECT_EQ(readers.act(ref_of(*password_window), yes->element_id,
                        contracts::machine::ElementAction::Invoke),
            Outcome::NotDone);
  // "Yes" with the fingerprint of "No" is another element than the one
  // confirmed, and is not pressed; with its own it is.
  const auto no = std::ranges::find(*elements, std::string("No"), &ElementEntry::label);
  ASSERT_NE(no, elements->end());
  // Same id and action as the call that succeeds next; only the fingerprint differs. This has to
  // come first, because a successful press closes the dialog.
  EXPECT_EQ(readers.act(asked, yes->element_id, contracts::machine::ElementAction::Invoke,
                        no->fingerprint),
            Outcome::NotDone);
  EXPECT_EQ(readers.act(asked, yes->element_id, contracts::machine::ElementAction::Invoke,
                        yes->fingerprint),
            Outcome::Done);
  EXPECT_EQ(question.wait(), 0);

  // An entry dialog lists its field as editable, and the dialog, answered
  // with "OK", prints what the field holds: nothing was typed.
  const fs::path typed_out = home.path() / "typed.txt";
  // The shell is there only to redirect standard output to the file. With exec, zenity takes the
  // shell's place, so wait() reports zenity's own status.
  os::keychain::testing::Child typed(
      "/bin/sh",
      {"-c", "exec /usr/bin/zenity --entry --title=kova-typed --text= > '" +
                 typed_out.string() + "'"},
      env);
  const auto typed_window = eventually<WindowEntry>([] { return window_titled("kova-typed"); });
  ASSERT_TRUE(typed_window) << "the typed entry window was not listed";
  const WindowRef typed_ref = ref_of(*typed_window);
  const auto typed_elements = eventually<std::vector<ElementEntry>>(
      [&]() -> std::optional<std::vector<ElementEntry>> {
        auto listed = readers.window_elements(typed_ref, 64);
        // Both the editable field and "OK" must be present: a list read while the dialog is still
        // being built may hold just one of them, and the lookup of "OK" below dereferences its
        // result.
        if (!listed || std::ranges::find(*listed, true, &ElementEntry::editable) == listed->end() ||
            std::ranges::find(*listed, std::string("OK"), &ElementEntry::label) == listed->end()) {
          return std::nullopt;
        }
        return *listed;
      });
  ASSERT_TRUE(typed_elements) << "the entry dialog's field and buttons were not listed";
  const auto ok = std::ranges::find(*typed_elements, std::string("OK"), &ElementEntry::label);
  EXPECT_EQ(readers.act(typed_ref, ok->element_id, contracts::machine::ElementAction::Invoke,
                        ok->fingerprint),
            Outcome::Done);
  // Waiting for the exit comes before reading the file, as only then is the output sure to be
  // written.
  EXPECT_EQ(typed.wait(), 0);
  std::ifstream printed(typed_out);
  const std::string answered{std::istreambuf_iterator<char>(printed), {}};
  // An empty field prints as just the line end zenity adds.
  EXPECT_EQ(answered, "\n");

  // Done while the server is still running; it stops only when its object is destroyed after the
  // body.
  XDestroyWindow(display, cover);
  XCloseDisplay(display);
}

}  // namespace kova::os::desktop
