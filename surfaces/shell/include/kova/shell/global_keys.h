// The two global hot keys: Ctrl+Alt+Space summons the assistant and makes
// it listen, Ctrl+Alt+Escape stops it, whichever application is in front.
//
// On X11 both are grabbed on the root window (also with Caps Lock and Num
// Lock on); a combination another client holds already is skipped
// silently. Without an X server (Wayland grants no grabs) both are bound
// through the desktop portal's global shortcuts where it offers them
// (org.freedesktop.portal.GlobalShortcuts on the session bus); without
// either, nothing is bound and the status menu and the window's keys remain.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QSocketNotifier>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/os/dbus.h"

struct sd_bus_message;
struct sd_bus_slot;

namespace kova::shell {

class GlobalKeys final : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT

 public:
  GlobalKeys(std::function<void()> listen, std::function<void()> stop);
  ~GlobalKeys() override;
  GlobalKeys(const GlobalKeys&) = delete;
  GlobalKeys& operator=(const GlobalKeys&) = delete;

  // How many of the X grabs (two keys, four lock states each) are held.
  [[nodiscard]] int grabbed() const noexcept { return static_cast<int>(grabs_.size()); }

  // A shortcut by its name, "listen" or "stop" (the portal's activation).
  void activate(std::string_view name);
  // Whether both keys are bound through the portal's global shortcuts.
  [[nodiscard]] bool bound_by_portal() const noexcept { return portal_bound_; }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

  // The portal's answers: the Response of a request ("session" or "bind"),
  // and an Activated signal.
  void portal_response(std::string_view step, sd_bus_message* message);
  void portal_activated(sd_bus_message* message);

 private:
  struct Grab {
    std::uint8_t keycode;
    std::uint16_t modifiers;
    bool listen;
  };
  void grab_x11();
  // The portal's global shortcuts: a session, then the two keys bound in it.
  void start_portal();
  bool expect_response(const std::string& token);
  void process_portal();

  std::function<void()> listen_;
  std::function<void()> stop_;
  std::vector<Grab> grabs_;
  std::uint32_t root_ = 0;
  std::optional<os::dbus::Connection> portal_;
  std::unique_ptr<QSocketNotifier> portal_notifier_;
  std::vector<sd_bus_slot*> slots_;
  std::string session_;
  bool portal_bound_ = false;
};

}  // namespace kova::shell
