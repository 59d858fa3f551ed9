// Opening at login: an XDG autostart entry, "kova.desktop" in the
// autostart folder of the user's configuration ($XDG_CONFIG_HOME, else
// ~/.config). It counts as on while the file exists, is not hidden and
// runs this program; an unreadable file counts as off. Switching it on
// writes the whole entry (replacing a foreign one), switching it off
// removes the file.
//
//   const auto file = login_item::autostart_file();
//   bool on = login_item::enabled(file, login_item::this_program());
//   login_item::toggle(file, login_item::this_program());
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "kova/os/file.h"

namespace kova::shell::login_item {

// $XDG_CONFIG_HOME/autostart/kova.desktop, else $HOME/.config/autostart/kova.desktop.
[[nodiscard]] std::filesystem::path autostart_file();
// The running program's own path (/proc/self/exe).
[[nodiscard]] std::filesystem::path this_program();

// The entry that starts `program`.
[[nodiscard]] std::string desktop_entry(const std::filesystem::path& program);
// The program the entry's Exec line runs, as written; empty when it has none.
[[nodiscard]] std::string exec_program(std::string_view entry);

[[nodiscard]] bool enabled(const std::filesystem::path& file, const std::filesystem::path& program);
// Removes the file when enabled, else writes the entry whole.
[[nodiscard]] std::expected<void, os::OsError> toggle(const std::filesystem::path& file,
                                                      const std::filesystem::path& program);

}  // namespace kova::shell::login_item
