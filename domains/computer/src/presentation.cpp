#include "kova/computer/presentation.h"

#include <type_traits>
#include <variant>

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
