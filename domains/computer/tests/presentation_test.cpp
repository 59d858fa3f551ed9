// The computer screens' copy.
#include "kova/computer/presentation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace presentation_test {

namespace m = kova::contracts::machine;
namespace p = kova::computer::presentation;
using p::Switch;

// The first argument tells whether the value is known. With false the 40 is ignored and the fixed
// phrase comes back, while a known 0 still reads as a number, so zero cannot stand for "unknown".
TEST(ComputerWords, PercentAndLanguage) {
  EXPECT_EQ(p::percent_word(true, 40), "40 %");
  EXPECT_EQ(p::percent_word(true, 0), "0 %");
  EXPECT_EQ(p::percent_word(false, 40), "состояние не знаю");
  // The word is what follows the last '.' or ':', in capitals; "ru" has no separator and is taken
  // whole.
  EXPECT_EQ(p::language_word("com.apple.keylayout.Russian"), "RUSSIAN");
  EXPECT_EQ(p::language_word("xkb:us"), "US");
  EXPECT_EQ(p::language_word("ru"), "RU");
  // A separator at the very end leaves nothing after it, and the result is empty, not the piece
  // before it.
  EXPECT_EQ(p::language_word("com.apple."), "");
  // The small ï must become Ï, so capitals have to be made by Unicode rules; an ASCII-only
  // conversion would fail here.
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
  // Left as constructed: each of its fields used below has to read as not known.
  p::SettingsState unknown;
  // Several settings carry the same on/off payload, so the rows below choose the setting by its
  // position in the variant.
  const m::Setting::Switch on{.on = true};
  const m::Setting::Switch off{.on = false};
  struct Case {
    const char* name;
    m::Setting setting;
    const p::SettingsState& state;
    // First the line for the present state, then the line for the requested one.
    std::pair<std::string, std::string> lines;
  };
  // Mute is worded through the sound, so its sense is turned round: mute Off reads "Звук включён",
  // and asking for mute on reads "Звук выключен". The other switches keep their sense. An unknown
  // layout gives an empty first line, not the "не знаю" phrase.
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
    // All rows share one EXPECT line, so the name is what tells which row failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(p::setting::setting_change(c.setting, c.state), c.lines);
  }
}

}  // namespace presentation_test

namespace computer_rules_test {

namespace p = kova::computer::presentation;

TEST(ComputerRules, AmountsAndMinutesReadAsTheFormsTakeThem) {
  struct Case {
    std::string text;
    std::optional<std::uint8_t> percent;
    std::optional<std::uint16_t> minutes;
  };
  // Both readers get the same text, which shows where they part: 0 is a percentage but no
  // duration, 101 to 480 the reverse. Surrounding spaces and one leading plus are accepted. "0025"
  // is refused although its value would be 25, so the number of digits counts as well as the
  // range.
  const std::vector<Case> cases{
      {" 50 ", 50, 50},          {"+7", 7, 7},           {"100", 100, 100},
      {"0", 0, std::nullopt},    {"101", std::nullopt, 101}, {"-5", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},  {"1000", std::nullopt, std::nullopt},
      {"5%", std::nullopt, std::nullopt}, {"", std::nullopt, std::nullopt},
      {"480", std::nullopt, 480}, {"481", std::nullopt, std::nullopt},
      {"+25", 25, 25},           {"0025", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(p::read_percent(c.text), c.percent) << c.text;
    EXPECT_EQ(p::read_focus_minutes(c.text), c.minutes) << c.text;
  }
}

TEST(ComputerRules, OutcomeLinesAndLayoutSources) {
  using K = p::RequestKind;
  EXPECT_EQ(p::outcome_line(K::Volume, 0), "Громкость выставил.");
  EXPECT_EQ(p::outcome_line(K::Brightness, 0), "Яркость выставил.");
  EXPECT_EQ(p::outcome_line(K::Mute, 1), "Медиаклавишу отправил.");
  EXPECT_EQ(p::outcome_line(K::MediaKey, 0), "Медиаклавишу отправил.");
  // For a Setting the second argument is the position in the setting variant: 4 is Wi-Fi and 6 is
  // do not disturb, as in the setting_change rows above. Reordering that variant would change
  // these lines.
  EXPECT_EQ(p::outcome_line(K::Setting, 4), "Wi-Fi включил");
  EXPECT_EQ(p::outcome_line(K::Setting, 6), "Не беспокоить включил");
  EXPECT_EQ(p::outcome_line(K::Session, 1), "Запрос системе отправил.");
  EXPECT_TRUE(p::layout_source_is_valid("com.apple.keylayout.US"));
  // Empty parts between colons are allowed.
  EXPECT_TRUE(p::layout_source_is_valid("xkb:us::eng"));
  EXPECT_FALSE(p::layout_source_is_valid("us intl"));
  EXPECT_FALSE(p::layout_source_is_valid("ru.русская"));
  EXPECT_FALSE(p::layout_source_is_valid(""));
  // The length limit lies between this pair: 128 characters pass and 129 do not.
  EXPECT_FALSE(p::layout_source_is_valid(std::string(129, 'a')));
  EXPECT_TRUE(p::layout_source_is_valid(std::string(128, 'a')));
}

}  // namespace computer_rules_test
