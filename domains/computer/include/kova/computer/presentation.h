// The small pieces of copy the computer screens show.
#pragma once

#include <cstddef>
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

// The display name of a setting by its index in contracts::machine::Setting
// ("Яркость", "Звук", "Раскладка", "Тёмная тема", "Wi-Fi", "Bluetooth",
// "Не беспокоить"); the empty text past the end.
[[nodiscard]] std::string_view setting_name(std::size_t index) noexcept;

// What a computer request asks the system to do, as its outcome line
// names it.
enum class RequestKind : std::uint8_t { Volume, Brightness, Mute, MediaKey, Setting, Session };
// The line of a request that succeeded: "Громкость выставил.", "Яркость
// выставил.", "Медиаклавишу отправил." for the mute and the media keys, the
// setting's name and " включил" for a setting (whichever way it went; the
// index is the setting's), "Запрос системе отправил." for the session.
[[nodiscard]] std::string outcome_line(RequestKind kind, std::uint8_t setting_index);

// A keyboard layout's source as the system names it: 1 to 128 ASCII
// letters, digits, ".", "_", ":" or "-".
[[nodiscard]] bool layout_source_is_valid(std::string_view source) noexcept;

// An amount typed in percent: trimmed, 1 to 3 characters, an optional "+"
// and decimal digits, at most 100; none otherwise.
[[nodiscard]] std::optional<std::uint8_t> read_percent(std::string_view text) noexcept;
// Focus minutes typed: trimmed, 1 to 3 characters, an optional "+" and
// decimal digits, 1 to 480; none otherwise.
[[nodiscard]] std::optional<std::uint16_t> read_focus_minutes(std::string_view text) noexcept;

namespace setting {

// The lines before and after the change of `setting`.
[[nodiscard]] std::pair<std::string, std::string> setting_change(
    const contracts::machine::Setting& setting, const SettingsState& state);

}  // namespace setting

}  // namespace kova::computer::presentation
