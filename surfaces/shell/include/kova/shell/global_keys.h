// The two global hot keys: Ctrl+Alt+Space summons the assistant and makes
// it listen, Ctrl+Alt+Escape stops it, whichever application is in front.
//
// On X11 both are grabbed on the root window (also with Caps Lock and Num
// Lock on); a combination another client holds already is skipped
// silently. Wayland grants no grabs: there the keys come from the desktop
// portal's global shortcuts where it offers them (see the README); without
// either, the status menu and the window's keys remain.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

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

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

 private:
  struct Grab {
    std::uint8_t keycode;
    std::uint16_t modifiers;
    bool listen;
  };
  void grab_x11();

  std::function<void()> listen_;
  std::function<void()> stop_;
  std::vector<Grab> grabs_;
  std::uint32_t root_ = 0;
};

}  // namespace kova::shell
