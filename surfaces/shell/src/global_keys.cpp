#include "kova/shell/global_keys.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QGuiApplication>
#include <cstdlib>

namespace kova::shell {

namespace {

constexpr std::uint32_t kSpaceSym = 0x0020;   // XK_space
constexpr std::uint32_t kEscapeSym = 0xff1b;  // XK_Escape
constexpr std::uint16_t kCtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
// Caps Lock and Num Lock (Mod2 on every common keyboard map) do not change
// the combination.
constexpr std::uint16_t kLocks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                    XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
constexpr std::uint16_t kHeld = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 |
                                XCB_MOD_MASK_4;

xcb_connection_t* x11_connection() {
  auto* x11 = qApp == nullptr ? nullptr : qApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 == nullptr ? nullptr : x11->connection();
}

}  // namespace

GlobalKeys::GlobalKeys(std::function<void()> listen, std::function<void()> stop)
    : listen_(std::move(listen)), stop_(std::move(stop)) {
  grab_x11();
  if (!grabs_.empty()) QCoreApplication::instance()->installNativeEventFilter(this);
}

GlobalKeys::~GlobalKeys() {
  xcb_connection_t* connection = x11_connection();
  if (connection == nullptr || grabs_.empty()) return;
  QCoreApplication::instance()->removeNativeEventFilter(this);
  for (const Grab& grab : grabs_) xcb_ungrab_key(connection, grab.keycode, root_, grab.modifiers);
  xcb_flush(connection);
}

void GlobalKeys::grab_x11() {
  xcb_connection_t* connection = x11_connection();
  if (connection == nullptr) return;
  const xcb_setup_t* setup = xcb_get_setup(connection);
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  if (screens.rem == 0) return;
  root_ = screens.data->root;
  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
  if (symbols == nullptr) return;
  for (const auto& [sym, listen] : {std::pair{kSpaceSym, true}, std::pair{kEscapeSym, false}}) {
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, sym);
    if (codes == nullptr) continue;
    for (xcb_keycode_t* code = codes; *code != XCB_NO_SYMBOL; ++code) {
      for (const std::uint16_t lock : kLocks) {
        const auto modifiers = static_cast<std::uint16_t>(kCtrlAlt | lock);
        const xcb_void_cookie_t cookie =
            xcb_grab_key_checked(connection, 1, root_, modifiers, *code, XCB_GRAB_MODE_ASYNC,
                                 XCB_GRAB_MODE_ASYNC);
        // Held by another client: that combination is left to it.
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
          std::free(error);
          continue;
        }
        grabs_.push_back(Grab{*code, modifiers, listen});
      }
    }
    std::free(codes);
  }
  xcb_key_symbols_free(symbols);
}

void GlobalKeys::activate(std::string_view name) {
  if (name == "listen" && listen_) listen_();
  if (name == "stop" && stop_) stop_();
}

bool GlobalKeys::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
  if (type != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7f) != XCB_KEY_PRESS) return false;
  const auto* press = static_cast<const xcb_key_press_event_t*>(message);
  if (press->event != root_ || (press->state & kHeld) != kCtrlAlt) return false;
  for (const Grab& grab : grabs_) {
    if (grab.keycode != press->detail) continue;
    activate(grab.listen ? "listen" : "stop");
    return true;
  }
  return false;
}

}  // namespace kova::shell
