// Sleep, wake and screen changes: logind's PrepareForSleep on the system
// bus (true: the machine goes to sleep; false: it woke), and Qt's screens
// being added, removed or changing their free area.
//
//   Lifecycle lifecycle({.sleep = stop, .wake = reconnect, .refit = refit});
//
// Without a system bus (or logind) only the screen changes are followed.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <optional>

#include "kova/os/dbus.h"

struct sd_bus_slot;
class QScreen;

namespace kova::shell {

class Lifecycle final : public QObject {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void()> sleep;  // going to sleep
    std::function<void()> wake;   // woke up (before the refit)
    std::function<void()> refit;  // the screens changed, or after waking
  };

  explicit Lifecycle(Actions actions);
  ~Lifecycle() override;
  Lifecycle(const Lifecycle&) = delete;
  Lifecycle& operator=(const Lifecycle&) = delete;

  // Whether logind's signal is followed.
  [[nodiscard]] bool follows_sleep() const noexcept { return slot_ != nullptr; }

  // PrepareForSleep(going).
  void prepare_for_sleep(bool going);

 private:
  void process();
  void watch_screen(QScreen* screen);

  Actions actions_;
  std::optional<os::dbus::Connection> system_;
  sd_bus_slot* slot_ = nullptr;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace kova::shell
