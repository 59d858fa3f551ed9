#include "kova/core/quick_command.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "kova/core/voice_settings.h"
#include "kova/core/wake_word.h"

namespace kova::core {
namespace {

struct QuickCase {
  std::string_view text;
  bool expected;
};

TEST(QuickCommandTest, LooksLikeCommand) {
  const QuickCase cases[] = {
      {"поставь таймер на 5 минут", true},
      {"напомнить", true},
      // No task phrase opens it, but the reminder word begins a word.
      {"напомнишь", true},
      {"мне напоминали", false},
      {"завтра напомни купить хлеб", true},
      {"перенапомни", false},
      {"Задача: Купить хлеб", true},
      {"создай встречу", true},
      {"запомни что я люблю чай", true},
      {"заметка: краска", true},
      {"открой проект дача", true},
      {"переименуй проект Дача в Дом", true},
      {"убери проект Дача", true},
      {"добавь риск", true},
      {"закрой этап Бета", true},
      {"экспортируй проект", true},
      {"продолжи работу", true},
      // A project phrase ends at a word's end, as the families that plan it
      // read it: a longer word after it is other speech.
      {"верни проектор на место", false},
      {"убери проектор", false},
      {"продолжи проектирование", false},
      {"добавь рискованный план", false},
      {"закрой этапы", false},
      {"экспортируй проекты", false},
      {"запусти рабочий набор!", true},
      {"вспомни", true},
      {"что я знаю о Марсе", true},
      {"закрой задачу", true},
      {"готово", true},
      {"готово.", false},
      {"открой почту", true},
      {"привет", false},
      {"найди рецепт борща", false},
      {"включи vpn", false},
      {"", false},
  };
  for (const QuickCase& c : cases) EXPECT_EQ(looks_like_command(c.text), c.expected) << c.text;
}

TEST(QuickCommandTest, IncompleteCommand) {
  // A long text that names its time waits for nothing more, although its
  // title is refused.
  const std::string long_title(1100, 'x');
  const std::string long_reminder = "напомни позвонить " + long_title + " завтра в 10";
  const std::string long_event = "создай встречу " + long_title + " завтра в 10";
  const std::string blanks(1100, ' ');
  const QuickCase cases[] = {
      {"поставь таймер", true},
      {"Кова, поставь таймер", true},
      {"поставь таймер на 5 минут", false},
      {"поставь таймер на полчаса", false},
      {"напомни через полчаса позвонить маме", false},
      {"таймер на чай", true},
      {"напомни", true},
      {"напомни позвонить маме", true},
      {"напомни позвонить маме в 9", false},
      {"напомни через 15 минут позвонить маме", false},
      {"напомни завтра в 10", false},
      {"запомни что я люблю чай", true},
      {"заметка: купить краску", true},
      {"заметка купить краску", true},
      {"задача отчёт", true},
      {"задача отчёт завтра в 10", false},
      // A task closed by name waits for nothing more.
      {"задача выполнена", false},
      {"задача готова", false},
      {"создай встречу", true},
      {"создай встречу планёрка", true},
      {"создай встречу планёрка завтра в 10", false},
      {"созвон с Олей завтра в 10 на полчаса", false},
      {"запланируй задачу отчёт", true},
      {"открой почту", false},
      {"привет", false},
      {"Кова", false},
      {"", false},
      // "İ" lowers to two characters and "Σ" by its neighbours.
      {"\xC4\xB0 кова Поставь таймер", false},
      {"\xC4\xB0 кова Поставь таймер на 5 минут", false},
      {"ков, Кова \xC4\xB0 Напомни завтра в 10", false},
      {"ков кова Напомни \xC4\xB0 завтра в 10", false},
      {"ΣΑΣ кова создай встречу ΟΔΟΣ завтра в 10", false},
      // A sigma at either end of what the time reader reads, past the white
      // space and punctuation it trims.
      {"создай событие обед ΑΣ в 10.", false},
      {"создай событие обед ΑΣ.", true},
      {"создай событие ΑΣ:", true},
      {"напомни ΑΣ в 10!", false},
      {"напомни ΑΣ завтра...", true},
      {"напомни завтра ΑΣ", true},
      {"напомни\u00A0в 18 !?", true},
      {"напомни   ...", true},
      {"создай событие \u00A0через час.\u3000", false},
      {"напомни на завтра:::", true},
      {"напомни ΣΑΣ через 2 часа.", false},
      // A clock time or a day with nothing to remind of waits for the rest;
      // a span of time from now needs nothing more.
      {"напомни в 10", true},
      {"напомни завтра", true},
      {"напомни Через Час", false},
      {"создай встречу в 10", true},
      {"ТАЙМЕР НА 10 МИНУТ", false},
      {"таймер ПЯТЬ МИНУТ", false},
      {"таймер на 10 минут ΣΣ", false},
      // Read as the command cut from it: after a near wake word, without the
      // punctuation at its ends, and before a wake word, also one that a
      // longer word ends with.
      {"кава таймер", true},
      {"КАВА, таймер", true},
      {"кавалер таймер", false},
      {", таймер", true},
      {"таймер!", true},
      {"поставь таймер кова", true},
      {"поставь таймер на 5 минут кова", false},
      {"таймер на 5 минут подкова", false},
      {"напомни позвонить ковакова", true},
      // Wake words one after another, each ended by a character that is no
      // letter or digit, and one that a letter or digit follows.
      {"kovaa kova таймер", true},
      {"ков кова, таймер", true},
      {"ков,кова,kova напомни", true},
      {"rivoviz, таймер на 5 минут", false},
      {"кова ковы таймер", false},
      {"кова1 таймер", false},
      // Rests after the phrase with characters whose copy has another length.
      {"НАПОМНИ \xC4\xB0\xC4\xB0 ОТЧЁТ В 10", false},
      {"таймер \u212A на 10 минут", false},
      {"поставь таймер \xC4\xB0 на 10 минут", true},
      {long_reminder, false},
      {long_event, false},
  };
  for (const QuickCase& c : cases) EXPECT_EQ(is_incomplete_command(c.text), c.expected) << c.text;
  // Nor does one whose time lies past its padding; one that names none
  // waits for it however long it is.
  struct LongCase {
    std::string text;
    bool expected;
  };
  const LongCase long_cases[] = {
      {"напомни купить хлеб" + blanks + "завтра в 10", false},
      {"поставь таймер на 5 минут " + long_title, false},
      {"напомни позвонить " + long_title, true},
      {"создай встречу " + long_title, true},
      {"таймер " + long_title, true},
  };
  for (const LongCase& c : long_cases) {
    EXPECT_EQ(is_incomplete_command(c.text), c.expected) << c.text;
  }
}

TEST(QuickCommandTest, StandsAloneDecidesHowSpokenSegmentsJoin) {
  EXPECT_TRUE(stands_alone_command("открой проект дача"));
  EXPECT_FALSE(stands_alone_command("поставь таймер"));
  EXPECT_FALSE(stands_alone_command("купи хлеб"));
  EXPECT_EQ(take_command_after_wake("поставь таймер кова на 5 минут"),
            std::optional<std::string>("поставь таймер на 5 минут"));
  EXPECT_EQ(take_command_after_wake("открой проект дача кова открой почту"),
            std::optional<std::string>("открой проект дача"));
  EXPECT_EQ(take_command_after_wake("напомни в 10 кова позвонить маме"),
            std::optional<std::string>("напомни в 10 позвонить маме"));
  EXPECT_EQ(take_command_after_wake("верни проектор кова открой почту"),
            std::optional<std::string>("верни проектор открой почту"));
}

TEST(QuickCommandTest, StandsAloneWhenItLooksLikeACommandAndIsComplete) {
  // Both readers take one copy of the text: texts in upper case, with wake
  // words inside, and with characters that lower to other lengths or by
  // their neighbours.
  struct Case {
    std::string_view text;
    bool stands_alone;
  };
  const Case cases[] = {
      {"ПОСТАВЬ ТАЙМЕР НА 5 МИНУТ", true},
      {"ПОСТАВЬ ТАЙМЕР", false},
      {"Напомни Завтра В 9 Позвонить", true},
      {"напомни кова завтра в 9", true},
      {"напомни кова", false},
      {"открой проект \xC4\xB0стамбул кова", true},
      {"ЗАПОМНИ ΣΑΣ", false},
      {"создай событие ΟΔΟΣ завтра в 13", true},
      {"кова создай событие обед", false},
      {"купи хлеб", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stands_alone_command(c.text), c.stands_alone) << c.text;
    EXPECT_EQ(stands_alone_command(c.text),
              looks_like_command(c.text) && !is_incomplete_command(c.text))
        << c.text;
  }
}

}  // namespace
}  // namespace kova::core
