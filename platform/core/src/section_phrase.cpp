/*
 * Turns a short Russian phrase into the section it asks for, and maps sections to and from their
 * fixed names. parse_section_phrase cuts the text into a WholePhrase and hands it to
 * commands::section_of, which also serves a phrase already cut. That function tries the phrases
 * that count as they stand, then strips a verb and a preposition and looks up what is left. The
 * tables are constant, so calls share no changing state. Input must already be lower case.
 */
#include "kova/core/section_phrase.h"

#include <algorithm>
#include <array>

#include "command_families.h"
#include "kova/base/unicode.h"
#include "kova/core/text.h"
#include "word_table.h"

namespace kova::core {
namespace {

// Indexed by the numeric value of Section, so the order here must be the order of the enum.
// section_name reads it by position and section_from_name turns a position back into a section; a
// name out of place would break both.
constexpr std::array<std::string_view, kSectionCount> kSectionNames = {
    "layout",   "calendar", "knowledge", "connection", "agents",  "settings",
    "projects", "social",   "mail",      "files",      "history", "vpn",
};

struct SectionWord {
  std::string_view word;
  Section section;
};

// The phrase tables are lower case and compared byte for byte. Verbs and
// prepositions end with an ordinary space.
constexpr std::array<std::string_view, 13> kCalendarDayPhrases = {
    "мой день",
    "что сегодня",
    "что по делам",
    "что на завтра",
    "что на сегодня",
    "что по задачам",
    "план на сегодня",
    "что у меня завтра",
    "что у меня сегодня",
    "что у меня на завтра",
    "что у меня на сегодня",
    "какие дела на сегодня",
    "какие планы на сегодня",
};

// These lead to the settings section and, like the day phrases, only as the full text.
constexpr std::array<std::string_view, 5> kModelPhrases = {
    "статус моделей",     "проверь модели",     "статус обновления",
    "проверь обновления", "проверь обновление",
};

// Matched as openings, so more words may follow: "начни встречу с командой" still gives the
// connection section.
constexpr std::array<std::string_view, 3> kMeetingOpenings = {
    "начни встречу",
    "запиши встречу",
    "старт встречи",
};

// The closing space keeps a verb from matching the start of a longer word. It also leaves a bare
// "открой" untouched, which then fails the section lookup.
constexpr std::array<std::string_view, 6> kOpeningVerbs = {
    "открой ", "открыть ", "покажи ", "показать ", "перейди ", "перейти ",
};

// Without the space, "в" would cut into "встречи", "к" into "календарь" and "на" into "навыки"
// before the lookup.
constexpr std::array<std::string_view, 3> kPrepositions = {
    "в ",
    "на ",
    "к ",
};

// The lookup does no stemming, so an inflected form needs its own row: "почта", "почту" and
// "почты" are three. The last section, vpn, has no row, so section_of never returns it.
constexpr std::array<SectionWord, 68> kSectionWords = {{
    {"макет", Section::Layout},
    {"домой", Section::Layout},
    {"главный", Section::Layout},
    {"главная", Section::Layout},
    {"день", Section::Calendar},
    {"дела", Section::Calendar},
    {"задачи", Section::Calendar},
    {"календарь", Section::Calendar},
    {"календаря", Section::Calendar},
    {"мои задачи", Section::Calendar},
    {"расписание", Section::Calendar},
    {"напоминания", Section::Calendar},
    {"дела на завтра", Section::Calendar},
    {"задачи на завтра", Section::Calendar},
    {"задачи на сегодня", Section::Calendar},
    {"мои задачи на завтра", Section::Calendar},
    {"мои задачи на сегодня", Section::Calendar},
    {"знания", Section::Knowledge},
    {"знаний", Section::Knowledge},
    {"память", Section::Knowledge},
    {"памяти", Section::Knowledge},
    {"заметки", Section::Knowledge},
    {"заметок", Section::Knowledge},
    {"связь", Section::Connection},
    {"связи", Section::Connection},
    {"встреч", Section::Connection},
    {"встречи", Section::Connection},
    {"звонки", Section::Connection},
    {"сообщения", Section::Connection},
    {"сообщений", Section::Connection},
    {"игры", Section::Agents},
    {"агенты", Section::Agents},
    {"агентов", Section::Agents},
    {"навыки", Section::Agents},
    {"навыков", Section::Agents},
    {"автоматизация", Section::Agents},
    {"автоматизацию", Section::Agents},
    {"профиль", Section::Settings},
    {"профиля", Section::Settings},
    {"настроек", Section::Settings},
    {"настройки", Section::Settings},
    {"проект", Section::Projects},
    {"проекты", Section::Projects},
    {"проекта", Section::Projects},
    {"проектов", Section::Projects},
    {"соцсети", Section::Social},
    {"контент", Section::Social},
    {"публикация", Section::Social},
    {"публикации", Section::Social},
    {"почта", Section::Mail},
    {"почту", Section::Mail},
    {"почты", Section::Mail},
    {"писем", Section::Mail},
    {"письма", Section::Mail},
    {"файлы", Section::Files},
    {"файла", Section::Files},
    {"файлов", Section::Files},
    {"документы", Section::Files},
    {"документов", Section::Files},
    {"журнал", Section::History},
    {"журнала", Section::History},
    {"журналу", Section::History},
    {"история", Section::History},
    {"историю", Section::History},
    {"истории", Section::History},
    {"журнал действий", Section::History},
    {"история действий", Section::History},
    {"историю действий", Section::History},
}};

// The section words alone, in the same order.
constexpr auto kSectionWordTexts = [] {
  // place_of answers with a position in a table of plain texts. Keeping the order of kSectionWords
  // lets that position select the row that holds the section.
  std::array<std::string_view, kSectionWords.size()> words{};
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = kSectionWords[i].word;
  return words;
}();

// `text` without the first phrase of `phrases` that opens it, trimmed; none
// when no phrase opens it.
template <std::size_t N>
std::optional<std::string_view> drop_opening(std::string_view text,
                                             const std::array<std::string_view, N>& phrases) {
  // Stops at the first match, so one call drops at most one phrase.
  for (std::string_view phrase : phrases) {
    if (word_table::opens_with(text, phrase))
      return base::unicode::trim(text.substr(phrase.size()));
  }
  return std::nullopt;
}

}  // namespace

// The value is used as an index unchecked, so it must be a declared section.
std::string_view section_name(Section section) noexcept {
  return kSectionNames[static_cast<std::size_t>(section)];
}

// The inverse of section_name, by exact bytes: "vpn" is found, "VPN" gives none.
std::optional<Section> section_from_name(std::string_view name) noexcept {
  const auto it = std::ranges::find(kSectionNames, name);
  if (it == kSectionNames.end()) return std::nullopt;
  return static_cast<Section>(it - kSectionNames.begin());
}

std::optional<Section> parse_section_phrase(std::string_view lower) noexcept {
  return commands::section_of(commands::whole_phrase_of(lower));
}

// "перейди в настройки" loses the verb, then "в ", and "настройки" gives Settings. "мой день"
// alone gives Calendar, but "открой мой день" gives none: the day phrases are tested before the
// verb is dropped, and "мой день" is no section word.
std::optional<Section> commands::section_of(const WholePhrase& whole) noexcept {
  std::string_view text = whole.bare;

  // Whole phrases count only as the full text: a verb in front prevents them.
  if (is_phrase_of<kCalendarDayPhrases>(text)) return Section::Calendar;
  if (is_phrase_of<kModelPhrases>(text)) return Section::Settings;
  for (std::string_view opening : kMeetingOpenings) {
    if (word_table::opens_with(text, opening)) return Section::Connection;
  }

  // At most one verb, then at most one preposition, then a section word.
  if (const auto rest = drop_opening(text, kOpeningVerbs)) text = *rest;
  // Runs whether or not a verb was dropped, so "в настройки" works without one.
  if (const auto rest = drop_opening(text, kPrepositions)) text = *rest;
  if (const auto place = word_table::place_of<kSectionWordTexts>(text)) {
    return kSectionWords[*place].section;
  }
  return std::nullopt;
}

}  // namespace kova::core
