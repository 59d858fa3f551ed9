/*
 * Runs Russian and a few English commands through the parsers for machine settings, session
 * actions and quitting an application. The setting parser also takes a context with the present
 * state, which relative and toggle commands need to reach a definite value. Small helpers build
 * the expected settings and texts of an exact length, so that the 120-character limit is tested on
 * both sides. A separate check asks whether a text merely mentions a setting, and it answers yes
 * in cases where parsing gives nothing.
 */
#include "kova/core/setting_command.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/machine.h"
#include "kova/core/text.h"

namespace kova::core {
namespace setting_command_test {

namespace machine = contracts::machine;
using machine::Setting;
using machine::SettingKind;

// The result of try_new is dereferenced unchecked, so pass a level it accepts; the tests use
// values from 0 to 100.
Setting brightness(std::uint8_t level) {
  return Setting{Setting::Brightness{*machine::Percent::try_new(level)}};
}

// Several alternatives of the variant hold the same Switch type, so the value must be placed by
// index; by type it would be ambiguous. The numbers follow the order of the alternatives in
// Setting and must change with it. Kinds without a case of their own land on index 6, so give just
// switch kinds here; DoNotDisturb is the one that uses the default. For Mute, `on` means silent.
Setting toggle(SettingKind kind, bool on) {
  Setting setting;
  switch (kind) {
    case SettingKind::Mute:
      setting.v.emplace<1>(Setting::Switch{on});
      break;
    case SettingKind::DarkMode:
      setting.v.emplace<3>(Setting::Switch{on});
      break;
    case SettingKind::WiFi:
      setting.v.emplace<4>(Setting::Switch{on});
      break;
    case SettingKind::Bluetooth:
      setting.v.emplace<5>(Setting::Switch{on});
      break;
    default:
      setting.v.emplace<6>(Setting::Switch{on});
      break;
  }
  return setting;
}

Setting layout(std::string id) {
  return Setting{Setting::KeyboardLayout{*machine::InputSourceId::try_new(std::move(id))}};
}

// `command` followed by a blank and "я" up to `chars` characters.
std::string padded(std::string_view command, std::size_t chars) {
  // Length is counted in characters, not bytes, as "я" takes two bytes in UTF-8. "выключи вайфай"
  // has 14 characters, the blank makes 15, and 105 letters fill it up to 120. A command already at
  // or over `chars` just gains the blank.
  std::string text(command);
  text += ' ';
  while (char_count(text) < chars) text += "я";
  return text;
}

// One character past the longest text the parsers accept: padding to 120 still parses, 121 does
// not.
std::string over_limit(std::string_view command) {
  return padded(command, 121);
}

TEST(SettingCommandTest, ParsesSettings) {
  // An empty context: absolute commands still work, while "ярче" or "переключи тему" have no
  // starting value and give nothing.
  SettingContext none;
  SettingContext dim;
  dim.brightness = 10;
  SettingContext bright;
  bright.brightness = 90;
  SettingContext dark;
  dark.dark_mode = true;
  SettingContext muted;
  muted.muted = true;
  SettingContext sources;
  // The order is part of the test. A request for English picks the US layout, listed before the
  // British one, and a plain change moves from British to the next entry, Norwegian. The last
  // entry has a blank in its identifier, so a request for German yields no setting.
  sources.input_sources = {{"com.apple.keylayout.Russian", "ru"},
                           {"com.apple.keylayout.US", "en_US"},
                           {"com.apple.keylayout.British", "en"},
                           {"com.apple.keylayout.Norwegian", "no"},
                           {"bad id", "de"}};
  sources.current_input_source = "com.apple.keylayout.British";
  SettingContext cycle;
  // The current source is the last of three, so the next one wraps round to "A".
  cycle.input_sources = {{"A", "en"}, {"B", "ru"}, {"C", "de"}};
  cycle.current_input_source = "C";
  // With one source there is nothing to change to, and with a current source that is not in the
  // list there is no place to step from; both give no setting.
  SettingContext single = cycle;
  single.input_sources.resize(1);
  single.current_input_source = "A";
  SettingContext stranger = cycle;
  stranger.current_input_source = "Z";

  struct Case {
    std::string text;
    // A reference to one of the contexts above, so those must be named objects that outlive the
    // table, not temporaries.
    const SettingContext& context;
    std::optional<Setting> expected;
  };
  // Words are found inside other words, so their order matters: "восемьдесят" contains
  // "семьдесят", and 80 must win over 70. In the same way "unmute" contains "mute" but must turn
  // the sound on. Relative steps stay within 0 to 100: from 10 up gives 25, from 90 up gives 100,
  // from 10 down gives 0. A theme named without a verb is not a command, though "без звука" is
  // one.
  const std::vector<Case> cases = {
      {"Сделай яркость 40", none, brightness(40)},
      {"яркость на максимум", none, brightness(100)},
      {"убавь яркость наполовину", none, brightness(50)},
      {"яркость просто ярче", none, brightness(100)},  // "сто" inside "просто"
      {"яркость 1000", none, brightness(100)},
      {"яркость 75", none, brightness(75)},
      {"яркость восемьдесят", none, brightness(80)},
      {"яркость семьдесят", none, brightness(70)},
      {"подсветка на минимум", none, brightness(0)},
      {"темнее", dim, brightness(0)},
      {"ярче", bright, brightness(100)},
      {"сделай подсветку больше", dim, brightness(25)},
      {"ярче", none, std::nullopt},
      {"яркость", bright, std::nullopt},
      {"Включи тёмную тему", none, toggle(SettingKind::DarkMode, true)},
      {"включи светлую тему", none, toggle(SettingKind::DarkMode, false)},
      {"переключи тему", dark, toggle(SettingKind::DarkMode, false)},
      {"переключи тему", none, std::nullopt},
      {"тёмная тема", none, std::nullopt},
      {"смени оформление на ночное", none, toggle(SettingKind::DarkMode, true)},
      {"Выключи вайфай", none, toggle(SettingKind::WiFi, false)},
      {"  ВКЛЮЧИ Wi-Fi ", none, toggle(SettingKind::WiFi, true)},
      {"включи блютуз", none, toggle(SettingKind::Bluetooth, true)},
      {"отключи блютуc", none, toggle(SettingKind::Bluetooth, false)},  // Latin "c"
      {"режим не беспокоить", none, std::nullopt},
      {"включи режим не беспокоить", none, toggle(SettingKind::DoNotDisturb, true)},
      {"Выключи звук", none, toggle(SettingKind::Mute, true)},
      {"верни звук", none, toggle(SettingKind::Mute, false)},
      {"без звука", none, toggle(SettingKind::Mute, true)},
      {"unmute", none, toggle(SettingKind::Mute, false)},
      {"переключи звук", muted, toggle(SettingKind::Mute, false)},
      {"переключи звук", none, std::nullopt},
      {"звук 30", none, std::nullopt},
      {"сделай громче", none, std::nullopt},
      {"Переключи раскладку на английский", sources, layout("com.apple.keylayout.US")},
      {"раскладка норвежская", sources, layout("com.apple.keylayout.Norwegian")},
      {"раскладка на немецкий", sources, std::nullopt},  // its identifier breaks the rule
      {"раскладка китайская", sources, std::nullopt},
      {"смени раскладку", cycle, layout("A")},
      {"смени раскладку", sources, layout("com.apple.keylayout.Norwegian")},
      {"смени раскладку", single, std::nullopt},
      {"смени раскладку", stranger, std::nullopt},
      {"смени раскладку", none, std::nullopt},
      {"открой почту", none, std::nullopt},
      {padded("выключи вайфай", 120), none, toggle(SettingKind::WiFi, false)},
      {over_limit("выключи вайфай"), none, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_setting(c.text, c.context), c.expected) << c.text;
}

TEST(SettingCommandTest, MentionsSettings) {
  struct Case {
    std::string text;
    bool expected;
  };
  // This check takes no context and no length limit applies: "Тёмная тема", "смени раскладку" and
  // the 121-character text are mentions, though parsing them may give nothing. Volume requests
  // such as "звук 30" are not mentions, just as they are not settings.
  const Case cases[] = {
      {"яркость 40", true},
      {"Тёмная тема", true},
      {"смени раскладку", true},
      {"включи блютуз", true},
      {"dnd", true},
      {"выключи звук", true},
      {"звук 30", false},
      {"сделай громче", false},
      {"сделай темнее", true},
      {"привет", false},
      {"", false},
      {over_limit("выключи вайфай"), true},
  };
  for (const Case& c : cases) EXPECT_EQ(mentions_setting(c.text), c.expected) << c.text;
}

TEST(SettingCommandTest, ParsesSessionActions) {
  using machine::SessionAction;
  struct Case {
    std::string text;
    std::optional<SessionAction> expected;
  };
  // Case and outer blanks are forgiven, but a closing period or a trailing word makes the text no
  // command, so a lock or sleep needs the phrase by itself.
  const Case cases[] = {
      {"Заблокируй экран", SessionAction::Lock},
      {"  заблокировать компьютер ", SessionAction::Lock},
      {"Заблокируй экран.", std::nullopt},
      {"Отправь компьютер в сон", SessionAction::Sleep},
      {"усыпи мак", SessionAction::Sleep},
      {"в сон пожалуйста", std::nullopt},
      {over_limit("заблокируй"), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_session_action(c.text), c.expected) << c.text;
}

TEST(SettingCommandTest, ParsesQuit) {
  // A named vector, so that a pointer into it is still valid when the name is compared.
  const std::vector<std::string> apps = {"Telegram", "Safari", "Notes"};
  struct Case {
    std::string text;
    std::optional<std::string_view> expected;
  };
  // An application is matched across case, script and ending: "телеграма" finds "Telegram" and
  // "сафари" finds "Safari". The verb must be followed by a blank, and a request about a file, tab
  // or window is not a quit, even when an application's name follows, as in "закрой файл notes".
  const Case cases[] = {
      {"выйди из телеграма", "Telegram"},       {"Закрой Safari", "Safari"},
      {padded("закрой safari", 120), "Safari"}, {"завершить сафари", "Safari"},
      {"Закрой вкладку", std::nullopt},         {"закрой окно", std::nullopt},
      {"закрой файл notes", std::nullopt},      {"закрой фотошоп", std::nullopt},
      {"закройsafari", std::nullopt},           {over_limit("закрой safari"), std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string* found = parse_quit(c.text, apps);
    // Fatal on purpose: past this point a found name implies an expected one, so both dereferences
    // below hold.
    ASSERT_EQ(found != nullptr, c.expected.has_value()) << c.text;
    if (found != nullptr) {
      EXPECT_EQ(*found, *c.expected) << c.text;
    }
  }
}

}  // namespace setting_command_test
}  // namespace kova::core
