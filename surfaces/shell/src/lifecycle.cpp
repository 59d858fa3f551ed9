/*
 * Turns logind's sleep signal and Qt's screen changes into the sleep, wake and refit callbacks.
 * The bus descriptor is watched by a socket notifier, so process() and the callbacks it leads to
 * run on the Qt event loop. Without a system bus or a signal match, only screen changes are
 * followed.
 */
#include "kova/shell/lifecycle.h"

#include <systemd/sd-bus.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace kova::shell {

namespace {

int on_prepare_for_sleep(sd_bus_message* message, void* data, sd_bus_error*) {
  int going = 0;
  // The signal carries one boolean, which sd-bus stores in an int: true before sleep, false after
  // waking. A message that can't be read is ignored.
  if (sd_bus_message_read(message, "b", &going) < 0) return 0;
  static_cast<Lifecycle*>(data)->prepare_for_sleep(going != 0);
  return 0;
}

}  // namespace

Lifecycle::Lifecycle(Actions actions) : actions_(std::move(actions)) {
  if (auto bus = os::dbus::Connection::system()) {
    system_.emplace(std::move(*bus));
    if (sd_bus_match_signal(system_->raw(), &slot_, "org.freedesktop.login1",
                            "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                            "PrepareForSleep", on_prepare_for_sleep, this) < 0) {
      // A null slot_ marks the match as absent, both for the notifier setup below and for the
      // destructor.
      slot_ = nullptr;
    }
  }
  if (slot_ != nullptr) {
    notifier_ = std::make_unique<QSocketNotifier>(sd_bus_get_fd(system_->raw()),
                                                  QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { process(); });
    // What arrived while the match was being added.
    QTimer::singleShot(0, this, [this] { process(); });
  }
  for (QScreen* screen : QGuiApplication::screens()) watch_screen(screen);
  QObject::connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
    watch_screen(screen);
    if (actions_.refit) actions_.refit();
  });
  QObject::connect(qApp, &QGuiApplication::screenRemoved, this, [this] {
    if (actions_.refit) actions_.refit();
  });
}

Lifecycle::~Lifecycle() {
  // The notifier goes first, so nothing calls process() during teardown; releasing the slot then
  // ends the match that holds `this`.
  notifier_.reset();
  if (slot_ != nullptr) sd_bus_slot_unref(slot_);
}

void Lifecycle::watch_screen(QScreen* screen) {
  QObject::connect(screen, &QScreen::availableGeometryChanged, this, [this] {
    if (actions_.refit) actions_.refit();
  });
}

void Lifecycle::process() {
  if (!system_) return;
  // One readable event can bring several messages, so this runs until sd-bus has no more work or
  // reports an error.
  while (sd_bus_process(system_->raw(), nullptr) > 0) {
  }
}

void Lifecycle::prepare_for_sleep(bool going) {
  if (going) {
    if (actions_.sleep) actions_.sleep();
    return;
  }
  if (actions_.wake) actions_.wake();
  if (actions_.refit) actions_.refit();
}

}  // namespace kova::shell
