// The door: how the app finds a running daemon, and where it looks.
//
// The daemon publishes "door.json" in the folder "kovad" of the data folder
// (see kova/daemon/rendezvous.h); the app only reads it, afresh at every
// attempt, and never writes or removes it.
//
//   auto folder = kova::link::data_folder();          // KOVA_DESKTOP_DATA_DIR or the default
//   if (auto door = kova::link::read_door(*folder); door && is_alive(*door)) {
//     connect(door->address);
//   }
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kova/os/data_dir.h"

namespace kova::link {

// One reading of "door.json". All five keys are required; other keys are
// ignored; a number outside its field's range fails like a missing key.
struct Door {
  std::string address;  // the daemon's socket path
  std::string token;    // sent in "hello"
  std::string node;     // this run of the daemon
  std::int32_t pid = 0;
  std::uint32_t protocol = 0;  // read, acted on by nothing
  friend bool operator==(const Door&, const Door&) = default;
};

// The data folder of both programs (kova::os::desktop_data_dir).
[[nodiscard]] std::expected<std::filesystem::path, os::DataDirError> data_folder();

// The door file of a data folder: <folder>/kovad/door.json.
[[nodiscard]] std::filesystem::path door_file(const std::filesystem::path& data_folder);

// The door of the text of a door file; none when it does not read.
[[nodiscard]] std::optional<Door> parse_door(std::string_view text);

// The door of a data folder; none when the file is missing, unreadable or
// does not read. Never fails otherwise.
[[nodiscard]] std::optional<Door> read_door(const std::filesystem::path& data_folder);

// Whether the recorded process exists: a pid below 1 never does (no signal
// ever goes to a process group); otherwise signal 0 succeeds or is refused
// for lack of permission.
[[nodiscard]] bool is_alive(const Door& door) noexcept;

}  // namespace kova::link
