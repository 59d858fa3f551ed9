// The system's look from the desktop portal's settings
// (org.freedesktop.portal.Settings on the session bus), read once at
// start: the colour scheme (org.freedesktop.appearance color-scheme, 1 for
// dark) and reduced motion (GNOME's enable-animations off, or KDE's
// animation factor 0). KOVA_REDUCE_MOTION=1 reduces motion whatever the
// portal says. Without a portal: light, with motion.
#pragma once

#include "kova/views/theme.h"

namespace kova::shell {

class PortalLook final : public views::SystemLook {
 public:
  // Asks the portal on the session bus (waiting at most a second).
  PortalLook();

  [[nodiscard]] bool dark() const override { return dark_; }
  [[nodiscard]] bool reduce_motion() const override { return reduce_motion_; }

 private:
  bool dark_ = false;
  bool reduce_motion_ = false;
};

}  // namespace kova::shell
