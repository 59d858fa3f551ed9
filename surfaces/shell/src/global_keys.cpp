#include "kova/shell/global_keys.h"

#include <systemd/sd-bus.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QGuiApplication>
#include <QTimer>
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
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kSessionToken = "kova_keys_session";
constexpr const char* kBindToken = "kova_keys_bind";

int on_portal_response(sd_bus_message* message, void* data, sd_bus_error*) {
  const char* path = sd_bus_message_get_path(message);
  const std::string_view request = path == nullptr ? "" : path;
  static_cast<GlobalKeys*>(data)->portal_response(
      request.ends_with(kSessionToken) ? "session" : "bind", message);
  return 0;
}

int on_portal_activated(sd_bus_message* message, void* data, sd_bus_error*) {
  static_cast<GlobalKeys*>(data)->portal_activated(message);
  return 0;
}

constexpr std::uint16_t kHeld = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 |
                                XCB_MOD_MASK_4;

xcb_connection_t* x11_connection() {
  auto* x11 = qApp == nullptr ? nullptr : qApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 == nullptr ? nullptr : x11->connection();
}

}  // namespace

GlobalKeys::GlobalKeys(std::function<void()> listen, std::function<void()> stop)
    : listen_(std::move(listen)), stop_(std::move(stop)) {
  if (x11_connection() != nullptr) {
    grab_x11();
    if (!grabs_.empty()) QCoreApplication::instance()->installNativeEventFilter(this);
  } else {
    start_portal();
  }
}

GlobalKeys::~GlobalKeys() {
  portal_notifier_.reset();
  for (sd_bus_slot* slot : slots_) sd_bus_slot_unref(slot);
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

// The request object the portal answers a call with `token` on.
bool GlobalKeys::expect_response(const std::string& token) {
  const char* unique = nullptr;
  if (sd_bus_get_unique_name(portal_->raw(), &unique) < 0) return false;
  std::string sender = unique + 1;  // without the ':'
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  const std::string path = std::string(kPortalPath) + "/request/" + sender + "/" + token;
  sd_bus_slot* slot = nullptr;
  if (sd_bus_match_signal(portal_->raw(), &slot, kPortal, path.c_str(),
                          "org.freedesktop.portal.Request", "Response", on_portal_response,
                          this) < 0) {
    return false;
  }
  slots_.push_back(slot);
  return true;
}

void GlobalKeys::start_portal() {
  auto bus = os::dbus::Connection::session();
  if (!bus || !bus->name_has_owner(kPortal).value_or(false)) return;
  portal_.emplace(std::move(*bus));
  sd_bus* raw = portal_->raw();
  sd_bus_slot* activated = nullptr;
  if (sd_bus_match_signal(raw, &activated, kPortal, kPortalPath, kShortcuts, "Activated",
                          on_portal_activated, this) < 0) {
    return;
  }
  slots_.push_back(activated);
  if (!expect_response(kSessionToken)) return;
  sd_bus_message* call = nullptr;
  if (sd_bus_message_new_method_call(raw, &call, kPortal, kPortalPath, kShortcuts,
                                     "CreateSession") < 0) {
    return;
  }
  const bool built = sd_bus_message_append(call, "a{sv}", 2, "handle_token", "s", kSessionToken,
                                           "session_handle_token", "s", "kova_keys") >= 0;
  // A portal without global shortcuts answers with an error: nothing is bound.
  if (built) sd_bus_call_async(raw, nullptr, call, nullptr, nullptr, 0);
  sd_bus_message_unref(call);
  portal_notifier_ = std::make_unique<QSocketNotifier>(sd_bus_get_fd(raw), QSocketNotifier::Read);
  QObject::connect(portal_notifier_.get(), &QSocketNotifier::activated, this,
                   [this] { process_portal(); });
  QTimer::singleShot(0, this, [this] { process_portal(); });
}

void GlobalKeys::process_portal() {
  if (!portal_) return;
  while (sd_bus_process(portal_->raw(), nullptr) > 0) {
  }
  sd_bus_flush(portal_->raw());
}

void GlobalKeys::portal_activated(sd_bus_message* message) {
  const char* session = nullptr;
  const char* id = nullptr;
  if (sd_bus_message_read(message, "os", &session, &id) < 0) return;
  if (session_.empty() || session_ != session) return;
  activate(id);
}

void GlobalKeys::portal_response(std::string_view step, sd_bus_message* message) {
  std::uint32_t response = 2;
  if (sd_bus_message_read(message, "u", &response) < 0 || response != 0) return;
  if (step == "bind") {
    portal_bound_ = true;
    return;
  }
  // The session's handle among the results.
  if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return;
  while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
    const char* key = nullptr;
    const char* contents = nullptr;
    if (sd_bus_message_read(message, "s", &key) < 0 ||
        sd_bus_message_peek_type(message, nullptr, &contents) < 0) {
      return;
    }
    const std::string_view type = contents;
    if (std::string_view(key) == "session_handle" && (type == "s" || type == "o")) {
      const char* handle = nullptr;
      if (sd_bus_message_read(message, "v", contents, &handle) < 0) return;
      session_ = handle;
    } else if (sd_bus_message_skip(message, "v") < 0) {
      return;
    }
    if (sd_bus_message_exit_container(message) < 0) return;
  }
  if (session_.empty() || !expect_response(kBindToken)) return;
  sd_bus* raw = portal_->raw();
  sd_bus_message* call = nullptr;
  if (sd_bus_message_new_method_call(raw, &call, kPortal, kPortalPath, kShortcuts,
                                     "BindShortcuts") < 0) {
    return;
  }
  const bool built =
      sd_bus_message_append(call, "o", session_.c_str()) >= 0 &&
      sd_bus_message_append(call, "a(sa{sv})", 2, "listen", 2, "description", "s", "Слушать",
                            "preferred_trigger", "s", "CTRL+ALT+space", "stop", 2, "description",
                            "s", "Стоп", "preferred_trigger", "s", "CTRL+ALT+Escape") >= 0 &&
      sd_bus_message_append(call, "s", "") >= 0 &&
      sd_bus_message_append(call, "a{sv}", 1, "handle_token", "s", kBindToken) >= 0;
  if (built) sd_bus_call_async(raw, nullptr, call, nullptr, nullptr, 0);
  sd_bus_message_unref(call);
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
