// A snapshot of the settings the machine screen shows (machine_state in
// kova/os/native/machine.h reads it). Yes-no fields are three-valued: empty is
// unknown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kova::os::native {

struct MachineState {
  // (input source, language in lower case), at most 64.
  std::vector<std::pair<std::string, std::string>> sources;
  std::optional<std::string> current;
  std::optional<std::uint8_t> brightness;
  std::optional<bool> mute;
  std::optional<bool> dark_mode;
  std::optional<bool> wifi;
  std::optional<bool> bluetooth;
  std::optional<bool> do_not_disturb;
  friend bool operator==(const MachineState&, const MachineState&) = default;
};

}  // namespace kova::os::native
