/*
 * Checks how a typed or spoken phrase is turned into a section of the application, and that
 * section names and numbers convert both ways. One table holds mixed examples and edge cases, and
 * two more run whole phrase lists through the parser with added verbs, prepositions, endings and
 * punctuation. Together they fix three kinds of match: phrases that must stand alone, openings
 * that may be followed by other text, and section words that may follow a verb and a preposition.
 * The tests share no state and can run in any order.
 */
#include "kova/core/section_phrase.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::core {
namespace {

// Turns a result into readable text for failure messages, with "none" for no match.
std::string describe(std::optional<Section> section) {
  return section ? std::string(section_name(*section)) : std::string("none");
}

// The position in the array is the section's number, so inserting or reordering sections means
// changing this list in step. For example, index 8 must give "mail" and "mail" must give the
// section numbered 8.
TEST(SectionTest, NamesInNumberOrder) {
  const std::string_view names[] = {"layout", "calendar", "knowledge", "connection",
                                    "agents", "settings", "projects",  "social",
                                    "mail",   "files",    "history",   "vpn"};
  // A fatal check, because the loop indexes `names` up to kSectionCount and would run past the
  // array if the sizes differed.
  ASSERT_EQ(std::size(names), kSectionCount);
  for (std::size_t i = 0; i < kSectionCount; ++i) {
    EXPECT_EQ(section_name(static_cast<Section>(i)), names[i]);
    EXPECT_EQ(section_from_name(names[i]), static_cast<Section>(i));
  }
  // Lookup by name is exact: an unlisted name and a capital letter both give no section.
  EXPECT_EQ(section_from_name("publication"), std::nullopt);
  EXPECT_EQ(section_from_name("Mail"), std::nullopt);
}

TEST(SectionPhraseTest, Examples) {
  struct Case {
    std::string_view text;
    std::optional<Section> expected;
  };
  // Trailing "!", "?", "." and blanks are dropped in any mix, but the single character "…" is not.
  // The parser does not fold case ("Почта" fails) and does not take a tab for a blank. At most one
  // preposition is allowed, so "открой в почту" matches with extra blanks while "открой в на
  // почту" does not. An opening needs no word boundary after it: "начни встречуxyz" still matches.
  const Case cases[] = {
      {"мой день!!!", Section::Calendar},
      {"какие планы на сегодня?", Section::Calendar},
      {"мой день…", std::nullopt},
      {"мой день !", Section::Calendar},
      {"  мой день?!. ", Section::Calendar},
      {"мой день!x", std::nullopt},
      {"мой день сегодня", std::nullopt},
      {"статус моделей сейчас", std::nullopt},
      {"покажи мой день", std::nullopt},
      {"покажи день", Section::Calendar},
      {"начни встречу с командой", Section::Connection},
      {"начни встречуxyz", Section::Connection},
      {"xначни встречу", std::nullopt},
      {"открой начни встречу", std::nullopt},
      {"открой почту", Section::Mail},
      {"покажи почту", Section::Mail},
      {"перейди на почту", Section::Mail},
      {"открой   в   почту", Section::Mail},
      {"на почту", Section::Mail},
      {"перейти к почте", std::nullopt},
      {"открой в на почту", std::nullopt},
      {"открой покажи почту", std::nullopt},
      {"открой почту пожалуйста", std::nullopt},
      {"открой почту.", Section::Mail},
      {"открой\tпочту", std::nullopt},
      {"открой", std::nullopt},
      {"Почта", std::nullopt},
      {"почта", Section::Mail},
      {"впн", std::nullopt},
      {"открой vpn", std::nullopt},
      {"vpn", std::nullopt},
      {"открой журнал действий", Section::History},
      {"перейти к мои задачи на сегодня", Section::Calendar},
      {"", std::nullopt},
      {" !?. ", std::nullopt},
      // Just longer than the longest phrase or word, and long only before
      // the white space after the verb is trimmed.
      {"какие планы на сегодняx", std::nullopt},
      {"проверь обновлениеx", std::nullopt},
      {"мои задачи на сегодняx", std::nullopt},
      {"открой                                                  почту", Section::Mail},
      {"открой  на                                              историю действий",
       Section::History},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_section_phrase(c.text), c.expected)
        << c.text << " gave " << describe(parse_section_phrase(c.text));
  }
}

// These phrases match without a verb, and a verb in front spoils them: "мой день" is Calendar,
// "открой мой день" is nothing. The word "день" follows the other rule, so moving an entry between
// the two lists changes what is accepted.
TEST(SectionPhraseTest, WholePhrasesMatchOnlyAlone) {
  struct Case {
    Section section;
    std::vector<std::string_view> phrases;
  };
  const std::vector<Case> cases = {
      {Section::Calendar,
       {"мой день", "что сегодня", "что по делам", "что на завтра", "что на сегодня",
        "что по задачам", "план на сегодня", "что у меня завтра", "что у меня сегодня",
        "что у меня на завтра", "что у меня на сегодня", "какие дела на сегодня",
        "какие планы на сегодня"}},
      {Section::Settings,
       {"статус моделей", "проверь модели", "статус обновления", "проверь обновления",
        "проверь обновление"}},
  };
  for (const Case& c : cases) {
    for (std::string_view phrase : c.phrases) {
      EXPECT_EQ(parse_section_phrase(phrase), c.section) << phrase;
      // A closing period is trimmed before the comparison, so it must not turn a whole phrase into
      // a miss.
      EXPECT_EQ(parse_section_phrase(std::string(phrase) + "."), c.section) << phrase;
      EXPECT_EQ(parse_section_phrase("открой " + std::string(phrase)), std::nullopt) << phrase;
    }
  }
  // Openings are matched at the start of the text, so the rest, here " по проекту", is free.
  for (std::string_view opening : {"начни встречу", "запиши встречу", "старт встречи"}) {
    EXPECT_EQ(parse_section_phrase(opening), Section::Connection) << opening;
    EXPECT_EQ(parse_section_phrase(std::string(opening) + " по проекту"), Section::Connection)
        << opening;
  }
}

TEST(SectionPhraseTest, SectionWordsAloneAfterVerbAndPreposition) {
  struct Case {
    Section section;
    std::vector<std::string_view> words;
  };
  // Inflected forms are listed one by one, since the parser does not derive them: "почта", "почту"
  // and "почты" match, while "почте" is absent here and fails in the examples above. Entries may
  // hold several words, such as "мои задачи на завтра".
  const std::vector<Case> cases = {
      {Section::Layout, {"макет", "домой", "главный", "главная"}},
      {Section::Calendar,
       {"день", "дела", "задачи", "календарь", "календаря", "мои задачи", "расписание",
        "напоминания", "дела на завтра", "задачи на завтра", "задачи на сегодня",
        "мои задачи на завтра", "мои задачи на сегодня"}},
      {Section::Knowledge, {"знания", "знаний", "память", "памяти", "заметки", "заметок"}},
      {Section::Connection,
       {"связь", "связи", "встреч", "встречи", "звонки", "сообщения", "сообщений"}},
      {Section::Agents,
       {"игры", "агенты", "агентов", "навыки", "навыков", "автоматизация", "автоматизацию"}},
      {Section::Settings, {"профиль", "профиля", "настроек", "настройки"}},
      {Section::Projects, {"проект", "проекты", "проекта", "проектов"}},
      {Section::Social, {"соцсети", "контент", "публикация", "публикации"}},
      {Section::Mail, {"почта", "почту", "почты", "писем", "письма"}},
      {Section::Files, {"файлы", "файла", "файлов", "документы", "документов"}},
      {Section::History,
       {"журнал", "журнала", "журналу", "история", "историю", "истории", "журнал действий",
        "история действий", "историю действий"}},
  };
  // The verbs and prepositions carry their own trailing blank, so they can be joined directly to a
  // word.
  const std::string_view verbs[] = {"открой ",   "открыть ", "покажи ",
                                    "показать ", "перейди ", "перейти "};
  const std::string_view prepositions[] = {"в ", "на ", "к "};
  // Each word is parsed 14 times: once alone, with six verbs, with three prepositions both without
  // and with a verb, and once with a stray letter.
  for (const Case& c : cases) {
    for (std::string_view word : c.words) {
      const std::string w(word);
      EXPECT_EQ(parse_section_phrase(w), c.section) << w;
      for (std::string_view verb : verbs) {
        EXPECT_EQ(parse_section_phrase(std::string(verb) + w), c.section) << verb << w;
      }
      // Grammar is not checked. A preposition is accepted before whatever form is listed, with or
      // without a verb.
      for (std::string_view preposition : prepositions) {
        EXPECT_EQ(parse_section_phrase(std::string(preposition) + w), c.section) << w;
        EXPECT_EQ(parse_section_phrase("покажи " + std::string(preposition) + w), c.section) << w;
      }
      // Section words need an exact end, unlike the meeting openings: one extra letter gives no
      // match.
      EXPECT_EQ(parse_section_phrase(w + "ъ"), std::nullopt) << w;
    }
  }
}

}  // namespace
}  // namespace kova::core
