// The system's look from the desktop portal's settings
// (org.freedesktop.portal.Settings on the session bus): the colour scheme
// (org.freedesktop.appearance color-scheme, 1 for dark), read at start and
// followed through the portal's SettingChanged, and reduced motion (GNOME's
// enable-animations off, or KDE's animation factor 0), read at start.
// KOVA_REDUCE_MOTION=1 reduces motion whatever the portal says. Without a
// portal: light, with motion.
//
//   QSocketNotifier bus(look.descriptor(), QSocketNotifier::Read);
//   look.changed = [&] { theme.system_changed(); };   // after look.process()
#pragma once

#include <systemd/sd-bus.h>

#include <functional>
#include <optional>

#include "kova/os/dbus.h"
#include "kova/views/theme.h"

namespace kova::shell {

class PortalLook final : public views::SystemLook {
 public:
  // Asks the portal on the session bus (waiting at most a second).
  PortalLook();
  ~PortalLook() override;
  PortalLook(const PortalLook&) = delete;
  PortalLook& operator=(const PortalLook&) = delete;

  [[nodiscard]] bool dark() const override { return dark_; }
  [[nodiscard]] bool reduce_motion() const override { return reduce_motion_; }

  // The portal's bus to watch for reading; -1 without a portal.
  [[nodiscard]] int descriptor() const;
  // Takes what arrived on the bus; runs `changed` when the colour scheme
  // changed.
  void process();
  std::function<void()> changed;

  // Called by the bus for each SettingChanged.
  void setting_changed(sd_bus_message* message);

 private:
  bool dark_ = false;
  bool reduce_motion_ = false;
  std::optional<os::dbus::Connection> bus_;
  sd_bus_slot* slot_ = nullptr;
};

}  // namespace kova::shell
