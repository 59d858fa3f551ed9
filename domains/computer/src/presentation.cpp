#include "kova/computer/presentation.h"

#include <array>
#include <type_traits>
#include <variant>

#include "kova/base/unicode.h"
#include "kova/core/text.h"

namespace kova::computer::presentation {

namespace m = contracts::machine;

namespace {

constexpr std::string_view kUnknownState = "состояние не знаю";

std::string switch_word(Switch value) {
  switch (value) {
    case Switch::On:
      return "включён";
    case Switch::Off:
      return "выключен";
    case Switch::Unknown:
      break;
  }
  return std::string(kUnknownState);
}

std::string named(std::string_view name, std::string_view word) {
  std::string out(name);
  out += ' ';
  out += word;
  return out;
}

}  // namespace

std::string percent_word(bool known, std::uint8_t percent) {
  if (!known) return std::string(kUnknownState);
  return std::to_string(percent) + " %";
}

std::string language_word(std::string_view layout_id) {
  const auto last = layout_id.find_last_of(".:");
  return core::to_upper(last == std::string_view::npos ? layout_id : layout_id.substr(last + 1));
}

namespace {

// A number typed as an optional "+" and 1 to 3 characters in all, trimmed;
// none for anything else.
std::optional<unsigned> read_small_number(std::string_view text) noexcept {
  text = base::unicode::trim(text);
  if (text.empty() || text.size() > 3) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

constexpr std::array<std::string_view, 7> kSettingNames{
    "Яркость", "Звук", "Раскладка", "Тёмная тема", "Wi-Fi", "Bluetooth", "Не беспокоить"};

}  // namespace

std::string_view setting_name(std::size_t index) noexcept {
  return index < kSettingNames.size() ? kSettingNames[index] : std::string_view{};
}

std::string outcome_line(RequestKind kind, std::uint8_t setting_index) {
  switch (kind) {
    case RequestKind::Volume:
      return "Громкость выставил.";
    case RequestKind::Brightness:
      return "Яркость выставил.";
    case RequestKind::Mute:
    case RequestKind::MediaKey:
      return "Медиаклавишу отправил.";
    case RequestKind::Setting:
      return std::string(setting_name(setting_index)) + " включил";
    case RequestKind::Session:
      break;
  }
  return "Запрос системе отправил.";
}

bool layout_source_is_valid(std::string_view source) noexcept {
  if (source.empty() || source.size() > 128) return false;
  for (const char c : source) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == ':' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::uint8_t> read_percent(std::string_view text) noexcept {
  const auto value = read_small_number(text);
  if (!value || *value > 100) return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

std::optional<std::uint16_t> read_focus_minutes(std::string_view text) noexcept {
  const auto value = read_small_number(text);
  if (!value || *value < 1 || *value > 480) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

namespace setting {

std::pair<std::string, std::string> setting_change(const m::Setting& setting,
                                                   const SettingsState& state) {
  const auto toggled = [](std::string_view name, Switch before, bool on) {
    return std::pair{named(name, switch_word(before)), named(name, on ? "включён" : "выключен")};
  };
  switch (setting.kind()) {
    case m::SettingKind::Brightness: {
      const auto& brightness = std::get<0>(setting.v);
      return {percent_word(state.brightness_percent.has_value(), state.brightness_percent.value_or(0)),
              percent_word(true, brightness.level.value())};
    }
    case m::SettingKind::KeyboardLayout:
      return {state.keyboard_layout.value_or(""), std::get<2>(setting.v).source.str()};
    case m::SettingKind::Mute: {
      // Muted is "Звук выключен": the sound is off.
      const Switch sound = state.mute == Switch::Unknown ? Switch::Unknown
                           : state.mute == Switch::On    ? Switch::Off
                                                         : Switch::On;
      return toggled("Звук", sound, !std::get<1>(setting.v).on);
    }
    case m::SettingKind::DarkMode:
      return toggled("Тёмная тема", state.dark_mode, std::get<3>(setting.v).on);
    case m::SettingKind::WiFi:
      return toggled("Wi-Fi", state.wi_fi, std::get<4>(setting.v).on);
    case m::SettingKind::Bluetooth:
      return toggled("Bluetooth", state.bluetooth, std::get<5>(setting.v).on);
    case m::SettingKind::DoNotDisturb:
      break;
  }
  return toggled("Не беспокоить", state.do_not_disturb, std::get<6>(setting.v).on);
}

}  // namespace setting

}  // namespace kova::computer::presentation
