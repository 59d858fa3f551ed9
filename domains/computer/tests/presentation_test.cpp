// The computer screens' copy.
#include "kova/computer/presentation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace presentation_test {

namespace m = kova::contracts::machine;
namespace p = kova::computer::presentation;
using p::Switch;

TEST(ComputerWords, PercentAndLanguage) {
  EXPECT_EQ(p::percent_word(true, 40), "40 %");
  EXPECT_EQ(p::percent_word(true, 0), "0 %");
  EXPECT_EQ(p::percent_word(false, 40), "состояние не знаю");
  EXPECT_EQ(p::language_word("com.apple.keylayout.Russian"), "RUSSIAN");
  EXPECT_EQ(p::language_word("xkb:us"), "US");
  EXPECT_EQ(p::language_word("ru"), "RU");
  EXPECT_EQ(p::language_word("com.apple."), "");
  EXPECT_EQ(p::language_word("a.b:Ünïcode"), "ÜNÏCODE");
}

TEST(ComputerWords, SettingChangeLines) {
  p::SettingsState state;
  state.brightness_percent = 40;
  state.mute = Switch::Off;
  state.dark_mode = Switch::On;
  state.wi_fi = Switch::Unknown;
  state.bluetooth = Switch::Off;
  state.do_not_disturb = Switch::On;
  state.keyboard_layout = "com.apple.keylayout.US";
  p::SettingsState unknown;
  const m::Setting::Switch on{.on = true};
  const m::Setting::Switch off{.on = false};
  struct Case {
    const char* name;
    m::Setting setting;
    const p::SettingsState& state;
    std::pair<std::string, std::string> lines;
  };
  const std::vector<Case> cases = {
      {"brightness known", {m::Setting::Brightness{.level = *m::Percent::try_new(70)}}, state,
       {"40 %", "70 %"}},
      {"brightness unknown", {m::Setting::Brightness{.level = *m::Percent::try_new(70)}}, unknown,
       {"состояние не знаю", "70 %"}},
      {"mute while the sound is on",
       {decltype(m::Setting::v)(std::in_place_index<1>, on)},
       state, {"Звук включён", "Звук выключен"}},
      {"unmute, state unknown",
       {decltype(m::Setting::v)(std::in_place_index<1>, off)}, unknown,
       {"Звук состояние не знаю", "Звук включён"}},
      {"dark mode off", {decltype(m::Setting::v)(std::in_place_index<3>, off)}, state,
       {"Тёмная тема включён", "Тёмная тема выключен"}},
      {"wi-fi on", {decltype(m::Setting::v)(std::in_place_index<4>, on)}, state,
       {"Wi-Fi состояние не знаю", "Wi-Fi включён"}},
      {"bluetooth on", {decltype(m::Setting::v)(std::in_place_index<5>, on)}, state,
       {"Bluetooth выключен", "Bluetooth включён"}},
      {"do not disturb off", {decltype(m::Setting::v)(std::in_place_index<6>, off)}, state,
       {"Не беспокоить включён", "Не беспокоить выключен"}},
      {"keyboard layout",
       {m::Setting::KeyboardLayout{.source = *m::InputSourceId::try_new("com.apple.keylayout.Russian")}},
       state, {"com.apple.keylayout.US", "com.apple.keylayout.Russian"}},
      {"keyboard layout, none now",
       {m::Setting::KeyboardLayout{.source = *m::InputSourceId::try_new("com.apple.keylayout.Russian")}},
       unknown, {"", "com.apple.keylayout.Russian"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(p::setting::setting_change(c.setting, c.state), c.lines);
  }
}

}  // namespace presentation_test
