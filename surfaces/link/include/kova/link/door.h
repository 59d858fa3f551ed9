// The door: how the app finds a running daemon, and where it looks.
//
// The daemon publishes "door.json" in the folder "kovad" of the data folder
// (see kova/daemon/rendezvous.h); the app only reads it, afresh at every
// attempt, and never writes or removes it.
//
//   auto folder = kova::link::Door::data_folder(environment);  // KOVA_DESKTOP_DATA_DIR or the
//   default if (auto door = kova::link::Door::read(*folder); door && door->is_alive()) {
//     connect(door->address);
//   }
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kova/link/environment.h"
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

  // The data folder of both programs by the one rule of kova/os/data_dir.h,
  // over the variables of `environment` (the home folder from the user
  // database when neither it nor the data folder variable names one).
  [[nodiscard]] static std::expected<std::filesystem::path, os::DataDirError> data_folder(
      const Environment& environment);

  // The door file of a data folder: <folder>/kovad/door.json.
  [[nodiscard]] static std::filesystem::path file(const std::filesystem::path& data_folder);

  // The door of a data folder; none when the file is missing, unreadable or
  // does not read. Never fails otherwise.
  [[nodiscard]] static std::optional<Door> read(const std::filesystem::path& data_folder);

  // Whether the recorded process exists: a pid below 1 never does (no signal
  // ever goes to a process group); otherwise signal 0 succeeds or is refused
  // for lack of permission.
  [[nodiscard]] bool is_alive() const noexcept;

  friend bool operator==(const Door&, const Door&) = default;
};

// The door of the text of a door file; none when it does not read.
[[nodiscard]] std::optional<Door> parse_door(std::string_view text);

}  // namespace kova::link
