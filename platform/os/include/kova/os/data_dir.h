// The data folder of the desktop programs (the daemon and the app).
//
// Both programs find every file through this one helper, so they always agree:
//   1. KOVA_DESKTOP_DATA_DIR when it is set and not empty, taken unchanged;
//   2. otherwise $XDG_DATA_HOME (when set to an absolute path, as the XDG base
//      directory rules require) joined with "com.quorlan.kova2";
//   3. otherwise the home folder's ".local/share" joined with "com.quorlan.kova2".
// With no home folder either, there is no data folder.
//
//   auto dir = kova::os::desktop_data_dir();
//   if (!dir) return exit_status_no_data_folder;
//
// Nothing is created here and nothing is cached: every call reads the
// environment afresh. A program that may be started with a relative
// KOVA_DESKTOP_DATA_DIR calls anchor_desktop_data_dir() once at start.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kova::os {

// The application identifier: qualifier, organisation and application joined by dots.
inline constexpr std::string_view kApplicationIdentifier = "com.quorlan.kova2";

enum class DataDirError : std::uint8_t {
  NoHomeFolder,  // neither the variables nor the user database name a home folder
  NotAnchored,   // a relative KOVA_DESKTOP_DATA_DIR could not be made absolute
};

[[nodiscard]] std::string_view message(DataDirError error) noexcept;

// The inputs of the rule above; an absent variable is none.
struct DataDirInputs {
  std::optional<std::string> kova_desktop_data_dir;
  std::optional<std::string> xdg_data_home;
  std::optional<std::string> home;  // $HOME, or the user database's home folder
};

// The rule above over explicit inputs.
[[nodiscard]] std::expected<std::filesystem::path, DataDirError> resolve_desktop_data_dir(
    const DataDirInputs& inputs);

// The home folder of this process's user in the user database; none when
// the entry is missing or names none.
[[nodiscard]] std::optional<std::string> user_database_home();

// The rule above over this process's environment; the home folder falls back
// to the user database entry when $HOME is unset or empty.
[[nodiscard]] std::expected<std::filesystem::path, DataDirError> desktop_data_dir();

// Replaces a relative KOVA_DESKTOP_DATA_DIR in this process's environment by
// that folder taken from the current folder, so that every later reader finds
// the same absolute folder; an absolute, empty or unset variable is left as
// it is. It changes the environment: call it at start, before any thread.
[[nodiscard]] std::expected<void, DataDirError> anchor_desktop_data_dir();

}  // namespace kova::os
