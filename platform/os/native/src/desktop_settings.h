// The desktop's settings read and written in process through GSettings
// (GIO): the dark style as "color-scheme" of "org.gnome.desktop.interface",
// do-not-disturb as GNOME's "show-banners" of
// "org.gnome.desktop.notifications" (off means do not disturb), and the
// keyboard input sources of "org.gnome.desktop.input-sources" ("sources",
// the current one first in "mru-sources"). Without the schema or its key
// each answers nothing and changes nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kova::os::native::desktop {

[[nodiscard]] std::optional<bool> do_not_disturb();
// Whether the desktop prefers the dark style: "color-scheme" of
// "org.gnome.desktop.interface" is "prefer-dark".
[[nodiscard]] std::optional<bool> dark_mode();
// Whether the change was written and reads back.
[[nodiscard]] bool set_dark_mode(bool on);
// Whether the change was written and reads back.
[[nodiscard]] bool set_do_not_disturb(bool on);

struct InputSources {
  // (identifier, language in lower case), as the desktop lists them, at
  // most 64. An identifier is "<type>:<id>" with "+" spelled "." (an xkb
  // layout "us+dvorak" is "xkb:us.dvorak"); a source whose id holds a
  // character identifiers do not allow is left out.
  std::vector<std::pair<std::string, std::string>> sources;
  std::optional<std::string> current;
};
[[nodiscard]] std::optional<InputSources> input_sources();
// Makes `identifier` the current source: false when it is not one of the
// listed sources or the change was not written.
[[nodiscard]] bool select_input_source(std::string_view identifier);

}  // namespace kova::os::native::desktop
