// Xlib's macros (None, Status, Bool) stay in this file: it sorts last in
// its unity batch.
#include "x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kova/base/shared_library.h"
#include "kova/os/desktop/capture.h"
#include "kova/os/desktop/libpng.h"

namespace kova::os::desktop {
namespace {

// Xlib, loaded the first time a display is opened rather than at the
// program's start: the window list, the front window and the screen
// capture are asked for seldom. The functions by their names without the
// "X" in front.
#define KOVA_XLIB_FUNCTIONS(X) \
  X(CloseDisplay)              \
  X(Free)                      \
  X(GetClassHint)              \
  X(GetImage)                  \
  X(GetWindowAttributes)       \
  X(GetWindowProperty)         \
  X(InternAtom)                \
  X(OpenDisplay)               \
  X(QueryTree)                 \
  X(RaiseWindow)               \
  X(SendEvent)                 \
  X(SetErrorHandler)           \
  X(SetInputFocus)             \
  X(Sync)                      \
  X(TranslateCoordinates)

// A pointer for each listed function, typed from Xlib's own header. Macros such as
// DefaultRootWindow and XGetPixel need no entry, as they work on the structures directly.
struct Xlib {
#define KOVA_XLIB_FIELD(name) decltype(&::X##name) name;
  KOVA_XLIB_FUNCTIONS(KOVA_XLIB_FIELD)
#undef KOVA_XLIB_FIELD
};

// The library the build links its headers against (libx11-dev's).
constexpr const char* kXlibLibrary = "libX11.so.6";

// Xlib's functions; none when the library cannot be loaded.
const Xlib* loaded_xlib() {
  // Tried once; a failure is remembered and not retried.
  static const std::optional<Xlib> loaded = KOVA_LOAD_FUNCTION_TABLE(
      Xlib, kXlibLibrary, base::SharedLibrary::Binding::Lazy, "X", KOVA_XLIB_FUNCTIONS);
  return loaded ? &*loaded : nullptr;
}

// Xlib's functions once a display is open (XDisplay loaded them).
const Xlib& xlib() {
  // Valid only after loaded_xlib() has returned non-null. A non-null XDisplay::display implies
  // that.
  return *loaded_xlib();
}

// A window that vanishes between two requests must not end the process.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// A display of its own; none when Xlib cannot be loaded or DISPLAY names
// no display.
struct XDisplay {
  // Null when opening failed; each user tests it before the first request.
  Display* display = nullptr;
  XDisplay() {
    if (loaded_xlib() == nullptr) return;
    static std::once_flag handler;
    // Xlib's default handler ends the process on a protocol error. The handler is process-wide
    // rather than per display, so it is set once, and before the first display opens so that no
    // request runs under the default.
    std::call_once(handler, [] { xlib().SetErrorHandler(ignore_x_error); });
    display = xlib().OpenDisplay(nullptr);
  }
  ~XDisplay() {
    if (display != nullptr) xlib().CloseDisplay(display);
  }
  // A copy would close the same connection a second time.
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;
};

// The 32-bit items of a window property (CARDINAL, WINDOW, ATOM lists).
std::optional<std::vector<unsigned long>> long_property(Display* display, Window window,
                                                         const char* name) {
  // With True, an atom nobody has created yet comes back as None. No window can then carry the
  // property, so the query is skipped.
  const Atom property = xlib().InternAtom(display, name, True);
  if (property == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // Reads from the start and at most 65536 items of 32 bits; whatever lies beyond is not fetched.
  // A type of AnyPropertyType means the caller, not the server, decides what the items are.
  if (xlib().GetWindowProperty(display, window, property, 0, 1 << 16, False, AnyPropertyType, &type,
                               &format, &count, &after, &data) != Success ||
      data == nullptr) {
    return std::nullopt;
  }
  std::optional<std::vector<unsigned long>> items;
  // Xlib delivers format-32 items as unsigned long, which is 8 bytes wide on 64-bit Linux, so they
  // must be read with that type and not as 32-bit integers. Other formats give none, while a
  // present property with no items gives an empty list; callers check for both.
  if (format == 32) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    items.emplace(values, values + count);
  }
  xlib().Free(data);
  return items;
}

// Window managers that follow the EWMH conventions set this property on the root window. The
// answer chooses between asking the manager and acting on the windows directly, in windows() and
// activate() alike.
bool manager_runs(Display* display, Window root) {
  const auto check = long_property(display, root, "_NET_SUPPORTING_WM_CHECK");
  return check && !check->empty();
}

// A window without the state property counts as shown.
bool hidden(Display* display, Window window) {
  const auto states = long_property(display, window, "_NET_WM_STATE");
  if (!states) return false;
  const Atom hidden_state = xlib().InternAtom(display, "_NET_WM_STATE_HIDDEN", False);
  return std::find(states->begin(), states->end(), hidden_state) != states->end();
}

// Only the first listed type counts, as applications list them in order of preference.
bool desktop_element(Display* display, Window window) {
  const auto types = long_property(display, window, "_NET_WM_WINDOW_TYPE");
  return types && !types->empty() &&
         (*types)[0] == xlib().InternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
}

// 0 for ordinary windows, 1 for what floats around them. Override-redirect windows such as menus
// and tooltips bypass the manager and are 1 whatever their type; a managed window without a type
// is 0, and one whose first type is, say, a dock is 1.
std::int32_t layer_of(Display* display, Window window, bool override_redirect) {
  if (override_redirect) return 1;
  const auto types = long_property(display, window, "_NET_WM_WINDOW_TYPE");
  if (!types || types->empty()) return 0;
  const Atom normal = xlib().InternAtom(display, "_NET_WM_WINDOW_TYPE_NORMAL", False);
  const Atom dialog = xlib().InternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  const Atom first = (*types)[0];
  return first == normal || first == dialog ? 0 : 1;
}

}  // namespace

namespace x11 {

// Lists the visible windows front to back. The list is empty both when no display can be opened
// and when nothing is on screen.
std::vector<AccessibilityPort::ListedWindow> windows() {
  std::vector<AccessibilityPort::ListedWindow> listed;
  const XDisplay x;
  if (x.display == nullptr) return listed;
  Display* display = x.display;
  const Window root = DefaultRootWindow(display);
  std::vector<Window> order;  // bottom to top
  bool managed = false;
  // `managed` is set only when the stacking list was really read; a manager that does not publish
  // one leads to the fallback below.
  if (manager_runs(display, root)) {
    if (auto clients = long_property(display, root, "_NET_CLIENT_LIST_STACKING")) {
      order.assign(clients->begin(), clients->end());
      managed = true;
    }
  }
  if (!managed) {
    Window root_back = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // The root's direct children also come bottom to top, so both sources fit the reversed loop.
    // The array belongs to Xlib and is freed after copying.
    if (xlib().QueryTree(display, root, &root_back, &parent, &children, &count) != 0 &&
        children != nullptr) {
      order.assign(children, children + count);
      xlib().Free(children);
    }
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const Window window = *it;
    XWindowAttributes attributes{};
    // Zero means the window has gone since the list was read; it is left out and the rest go on.
    if (xlib().GetWindowAttributes(display, window, &attributes) == 0) continue;
    // Only what is on screen: a managed window that is minimised or on
    // another workspace stays in the stacking list.
    if (attributes.map_state != IsViewable || (managed && hidden(display, window))) continue;
    if (desktop_element(display, window)) continue;
    AccessibilityPort::ListedWindow entry;
    entry.window_number = static_cast<std::int64_t>(window);
    entry.layer = layer_of(display, window, attributes.override_redirect != 0);
    XClassHint hint{};
    // Both strings are allocated by Xlib and must be freed one by one, after the class name has
    // been taken from the hint.
    if (xlib().GetClassHint(display, window, &hint) != 0) {
      if (hint.res_class != nullptr) entry.owner_name = hint.res_class;
      if (hint.res_name != nullptr) xlib().Free(hint.res_name);
      if (hint.res_class != nullptr) xlib().Free(hint.res_class);
    }
    // Clients set this property themselves. Where it is missing, process_id keeps its default.
    if (const auto pid = long_property(display, window, "_NET_WM_PID"); pid && !pid->empty()) {
      entry.process_id = static_cast<std::int64_t>((*pid)[0]);
    }
    int x_root = 0;
    int y_root = 0;
    Window child = 0;
    // The attributes' own x and y are relative to the parent, which under most managers is a
    // frame. Translating the window's corner (0, 0) to the root gives screen coordinates: a client
    // at (4, 24) in a borderless frame at (100, 50) comes out at (104, 74).
    if (xlib().TranslateCoordinates(display, window, root, 0, 0, &x_root, &y_root, &child) != 0) {
      entry.bounds = Bounds{static_cast<double>(x_root), static_cast<double>(y_root),
                            static_cast<double>(attributes.width),
                            static_cast<double>(attributes.height)};
    }
    listed.push_back(std::move(entry));
  }
  return listed;
}

// True means that the request was sent, not that the window is now in front: a manager may decline
// it, and errors about a vanished window go to ignore_x_error.
bool activate(std::uint64_t window) {
  const XDisplay x;
  if (x.display == nullptr) return false;
  Display* display = x.display;
  const Window root = DefaultRootWindow(display);
  const auto target = static_cast<Window>(window);
  if (manager_runs(display, root)) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = xlib().InternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // a pager's request: honoured as the user's
    event.xclient.data.l[1] = CurrentTime;
    // The message names the target window but is sent to the root with the substructure masks,
    // which is where a window manager listens for such requests.
    xlib().SendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask,
                     &event);
  } else {
    // Without a manager nobody would act on a message, so the window is raised and focused
    // directly.
    xlib().RaiseWindow(display, target);
    xlib().SetInputFocus(display, target, RevertToParent, CurrentTime);
  }
  // Waits until the server has processed the requests, so none is still queued when the function
  // returns.
  xlib().Sync(display, False);
  return true;
}

}  // namespace x11

namespace {

// The image's pixels as 8-bit RGB, through the visual's channel masks.
std::vector<unsigned char> rgb_pixels(XImage* image) {
  // Moves a channel down to bit 0 and scales it to 0..255 by the mask's own maximum. For mask
  // 0xF800 the shift is 11 and top is 31, so a value of 31 gives 255 and 16 gives 16 * 255 / 31 =
  // 131. An empty mask must return early, as the loop looks for a set bit.
  const auto channel = [](unsigned long pixel, unsigned long mask) -> unsigned char {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1UL) == 0) ++shift;
    const unsigned long top = mask >> shift;
    return static_cast<unsigned char>(((pixel & mask) >> shift) * 255UL / top);
  };
  // Three bytes per pixel with no padding between rows, the layout write_drawable() tells libpng
  // to expect. The sides are widened before multiplying so that the product is not computed as an
  // int.
  std::vector<unsigned char> rgb(static_cast<std::size_t>(image->width) *
                                 static_cast<std::size_t>(image->height) * 3);
  std::size_t at = 0;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      rgb[at++] = channel(pixel, image->red_mask);
      rgb[at++] = channel(pixel, image->green_mask);
      rgb[at++] = channel(pixel, image->blue_mask);
    }
  }
  return rgb;
}

// Reads a window, or the root window when `whole_screen` is set, in which case `drawable` is
// ignored. The connection is its own and closes on return.
bool write_drawable(Drawable drawable, bool whole_screen, const std::filesystem::path& path) {
  const XDisplay x;
  if (x.display == nullptr) return false;
  Display* display = x.display;
  if (whole_screen) drawable = DefaultRootWindow(display);
  XWindowAttributes attributes{};
  // The server refuses to read the image of a window that is not viewable, so this is settled
  // before the request.
  if (xlib().GetWindowAttributes(display, drawable, &attributes) == 0 ||
      attributes.map_state != IsViewable) {
    return false;
  }
  XImage* image = xlib().GetImage(display, drawable, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  // An image can come without channel masks; the visual's are then used, all three together.
  // Without them rgb_pixels() would return black.
  if (image->red_mask == 0) {
    image->red_mask = attributes.visual->red_mask;
    image->green_mask = attributes.visual->green_mask;
    image->blue_mask = attributes.visual->blue_mask;
  }
  const libpng::Functions* write = libpng::functions();
  if (write == nullptr) {
    // The image is not held by a scope guard, so this early return has to destroy it as well.
    XDestroyImage(image);
    return false;
  }
  const std::vector<unsigned char> rgb = rgb_pixels(image);
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image->width);
  png.height = static_cast<png_uint_32>(image->height);
  png.format = PNG_FORMAT_RGB;
  // Only after this point is the image no longer needed: its pixels are in `rgb` and its sides in
  // `png`.
  XDestroyImage(image);
  // The zero row stride stands for tightly packed rows, as rgb_pixels() produces them, and there
  // is no colour map because the format is plain RGB.
  const bool written =
      write->image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
  write->image_free(&png);
  return written;
}

// Holds no state; each capture opens and closes its own display.
class X11CaptureSource final : public CaptureSource {
 public:
  bool write_screen(const std::filesystem::path& path) override {
    return write_drawable(0, true, path);
  }
  bool write_window(std::uint64_t window, const std::filesystem::path& path) override {
    return write_drawable(static_cast<Drawable>(window), false, path);
  }
};

}  // namespace

std::unique_ptr<CaptureSource> x11_capture_source() {
  return std::make_unique<X11CaptureSource>();
}

}  // namespace kova::os::desktop
