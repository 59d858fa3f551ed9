// The games' state integration files: Dota 2 and Counter-Strike 2 post their
// state only to the endpoints named in "gamestate_integration_*.cfg" files
// inside their own folders. This finds Steam's libraries, writes the
// daemon's file ("gamestate_integration_kova.cfg") for the selected game and
// removes it again.
//
//   auto libraries = discover_steam_libraries();
//   auto installed = install_gsi_config(GsiGame::Dota2, uri, token, libraries);
//   ...
//   if (installed) (void)installed->remove();
//
// Every file written starts with the title line "\"Kova Local GSI v1\"";
// a file without it is never overwritten or deleted. Blocking file-system
// calls; no lock and no state between calls.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "kova/games/state.h"

namespace kova::games_native {

inline constexpr std::string_view kGsiConfigTitle = "\"Kova Local GSI v1\"";
inline constexpr std::string_view kGsiConfigFileName = "gamestate_integration_kova.cfg";

struct GsiConfigError {
  // No library holds the game's folders.
  struct NotInstalled {
    games::GsiGame game;
    friend bool operator==(const NotInstalled&, const NotInstalled&) = default;
  };
  // A file of that name exists without the title.
  struct Foreign {
    std::filesystem::path path;
    friend bool operator==(const Foreign&, const Foreign&) = default;
  };
  // The file read back differs from what was written.
  struct Mismatch {
    std::filesystem::path path;
    friend bool operator==(const Mismatch&, const Mismatch&) = default;
  };
  // Any other failure, with the file or folder concerned.
  struct Io {
    std::filesystem::path path;
    std::error_code error;
    std::string detail{};
    friend bool operator==(const Io&, const Io&) = default;
  };
  std::variant<NotInstalled, Foreign, Mismatch, Io> v;
  friend bool operator==(const GsiConfigError&, const GsiConfigError&) = default;
};

struct InstalledGsiConfig {
  std::filesystem::path path;  // in the resolved folder
  std::uint64_t bytes = 0;
  // Removes the file if it is still the daemon's: a missing file succeeds;
  // one without the title gives Foreign and stays.
  [[nodiscard]] std::expected<void, GsiConfigError> remove() const;
  friend bool operator==(const InstalledGsiConfig&, const InstalledGsiConfig&) = default;
};

// Replaces every double quote, character below U+0020 and character from
// U+007F to U+009F with one space.
[[nodiscard]] std::string sanitize_config_value(std::string_view value);

// The file's text for the game, naming the listener's uri and the token.
[[nodiscard]] std::string render_gsi_config(games::GsiGame game, std::string_view uri,
                                            std::string_view token);

// The library a line of "libraryfolders.vdf" names: the fourth piece (split
// at double quotes) when the second is exactly "path", doubled backslashes
// made single. A missing, empty or relative fourth piece names none.
[[nodiscard]] std::optional<std::filesystem::path> parse_library_path_line(std::string_view line);

// Steam's folder below "HOME" (".local/share/Steam") and the libraries its
// "steamapps/libraryfolders.vdf" lists, without repeats, in path order.
// Empty when "HOME" is not set. Never fails.
[[nodiscard]] std::vector<std::filesystem::path> discover_steam_libraries();

// The folder the game's file goes to in `library`.
[[nodiscard]] std::filesystem::path gsi_config_folder(games::GsiGame game,
                                                      const std::filesystem::path& library);

// Writes the game's file into the first library that has the game, through
// a synced temporary file and a rename, and reads it back.
[[nodiscard]] std::expected<InstalledGsiConfig, GsiConfigError> install_gsi_config(
    games::GsiGame game, std::string_view uri, std::string_view token,
    const std::vector<std::filesystem::path>& libraries);

// Removes the daemon's files from both games' folders of every library;
// returns how many. Files removed before an error stay removed.
[[nodiscard]] std::expected<std::uint32_t, GsiConfigError> remove_all_gsi_configs(
    const std::vector<std::filesystem::path>& libraries);

}  // namespace kova::games_native
