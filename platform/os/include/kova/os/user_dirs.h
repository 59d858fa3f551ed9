// The desktop's user folders (the XDG user directories).
//
//   auto pictures = kova::os::pictures_dir();   // ~/Pictures unless the user moved it
//
// The pictures folder is XDG_PICTURES_DIR of "user-dirs.dirs" in the
// configuration folder ($XDG_CONFIG_HOME, else ~/.config), the file
// xdg-user-dir reads: a line `XDG_PICTURES_DIR="$HOME/Снимки"` or with an
// absolute path. Without the file, the line, or with a value that is not
// "$HOME/..." or absolute, or that names the home folder itself (which the
// desktop writes for a folder the user turned off), it is ~/Pictures. No
// home folder: none. Nothing is cached; only made_pictures_dir creates it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kova::os {

[[nodiscard]] std::optional<std::filesystem::path> pictures_dir();

// The pictures folder, made first when it is not there yet, as the
// desktop's user folders tool makes the folders it names; none without a
// home folder or when it cannot be made.
[[nodiscard]] std::optional<std::filesystem::path> made_pictures_dir();

// The folder a user-dirs.dirs text names for `key` ("XDG_PICTURES_DIR"),
// with `home` for "$HOME"; none when it names none usable.
[[nodiscard]] std::optional<std::filesystem::path> user_dir_from(std::string_view text,
                                                                 std::string_view key,
                                                                 const std::filesystem::path& home);

}  // namespace kova::os
