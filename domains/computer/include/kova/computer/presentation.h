// The small pieces of copy the computer screens show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kova/contracts/machine.h"

namespace kova::computer::presentation {

// A switch of the computer as the node read it.
enum class Switch : std::uint8_t { On, Off, Unknown };

// The settings as the node read them.
struct SettingsState {
  std::optional<std::uint8_t> brightness_percent;  // none when not known
  Switch mute = Switch::Unknown;
  Switch dark_mode = Switch::Unknown;
  Switch wi_fi = Switch::Unknown;
  Switch bluetooth = Switch::Unknown;
  Switch do_not_disturb = Switch::Unknown;
  std::optional<std::string> keyboard_layout;
};

// "40 %" when known; else "состояние не знаю".
[[nodiscard]] std::string percent_word(bool known, std::uint8_t percent);

// The layout id's part after its last "." or ":", in upper case.
[[nodiscard]] std::string language_word(std::string_view layout_id);

namespace setting {

// The lines before and after the change of `setting`.
[[nodiscard]] std::pair<std::string, std::string> setting_change(
    const contracts::machine::Setting& setting, const SettingsState& state);

}  // namespace setting

}  // namespace kova::computer::presentation
