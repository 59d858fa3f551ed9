#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "../src/command_families.h"
#include "command_test_support.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/core/command.h"

namespace kova::core {
namespace {

using testing::plan;
using testing::PlanCase;

TEST(PlanCommandTest, AddressAloneIsSilent) {
  for (const std::string_view utterance : {"Кова", "кова, кова!", "  ", "", "Кова, ну"}) {
    EXPECT_EQ(plan(utterance), "Reply Silent") << utterance;
  }
}

TEST(PlanCommandTest, FamiliesInOrder) {
  const PlanCase cases[] = {
      // Wake words, the address and fillers go first; capitals stay.
      {"Кова, Напомни позвонить маме", "CreateTask none «позвонить маме»"},
      {"ну запомни Пароль от Wi-Fi, кова", "RememberEpisode «Пароль от Wi-Fi»"},
      // Project selection comes before the section phrases.
      {"открой проект", "Navigate projects"},
      {"открой почту", "Navigate mail"},
      // A section word that ends as the address does names its section.
      {"навыков", "Navigate agents"},
      {"открой навыков", "Navigate agents"},
      {"открой почту, ков", "Navigate mail"},
      // Project records come before closing tasks.
      {"закрой этап смета", "CloseProjectRecord milestone «смета»"},
      // A phrase list keeps its order: the longer timer phrase wins.
      {"поставь мне таймер на 5 минут", "CreateTask 2026-03-11 10:20:30 «таймер»"},
      // A phrase opens the text only when a blank follows it.
      {"запомнил что ключи в куртке", "Reply NotUnderstood"},
      // A family whose phrase fits answers for the text, even when its part is missing.
      {"запомни", "Reply MissingMemoryContent"},
      // The knowledge search comes before the web search.
      {"поиск в знаниях отпуск", "Recall knowledge «отпуск»"},
      {"найди рецепт борща", "WebSearch «рецепт борща»"},
      // Unsupported features come before the web search.
      {"найди во встречах бюджет", "Unsupported meeting_search"},
      {"какая погода", "Reply NotUnderstood"},
  };
  for (const PlanCase& c : cases) EXPECT_EQ(plan(c.utterance), c.expected) << c.utterance;
}

// Every opening of every phrase table, followed by a blank or a colon,
// reaches its own family: no earlier family takes it.
TEST(PlanCommandTest, EveryOpeningReachesItsFamily) {
  using namespace commands;
  struct Table {
    std::span<const std::string_view> phrases;
    std::string_view rest;
    std::string_view expected;
  };
  const Table tables[] = {
      {kTimerPhrases, "на 5 минут", "CreateTask 2026-03-11 10:20:30 «таймер»"},
      {kTaskPhrases, "купить хлеб", "CreateTask none «купить хлеб»"},
      {kEventPhrases, "обед завтра в 13",
       "CreateEvent 2026-03-12 13:00 to 2026-03-12 14:00 «обед»"},
      {kRememberPhrases, "ключи в куртке", "RememberEpisode «ключи в куртке»"},
      {kNotePhrases, "идеи", "CreateNote «идеи» «идеи»"},
      {kProjectCreatePhrases, "Дача", "CreateProject «Дача»"},
      {kProjectSelectPhrases, "Дача", "SelectProject «Дача»"},
      {kProjectRenamePhrases, "Дача в Дом", "RenameProject «Дача» «Дом»"},
  };
  for (const Table& table : tables) {
    for (const std::string_view phrase : table.phrases) {
      for (const std::string_view gap : {" ", ": "}) {
        if (phrase.ends_with(':') && gap != " ") continue;
        const std::string utterance =
            std::string(phrase) + std::string(gap) + std::string(table.rest);
        EXPECT_EQ(plan(utterance), table.expected) << utterance;
      }
    }
  }
}

TEST(PlanCommandTest, VariantNumbering) {
  const LocalNow now = testing::fixed_now();
  EXPECT_EQ(plan_command("прочитай экран", now).v.index(), 0U);
  EXPECT_EQ(plan_command("запомни чай", now).v.index(), 3U);
  EXPECT_EQ(plan_command("вспомни чай", now).v.index(), 24U);
  EXPECT_EQ(plan_command("найди чай", now).v.index(), 26U);
  EXPECT_EQ(plan_command("включи vpn", now).v.index(), 29U);
  EXPECT_EQ(plan_command("абырвалг", now).v.index(), 31U);
  EXPECT_EQ(plan_command("введи пароль", now).v.index(), 32U);
}

TEST(CommandTextTest, CleanTitle) {
  const PlanCase cases[] = {
      {"  купить хлеб.  ", "купить хлеб"},
      {"итоги:;,.", "итоги"},
      {"а. .", "а."},
      {"!", "!"},
      {" \t ", ""},
  };
  for (const PlanCase& c : cases) EXPECT_EQ(clean_title(c.utterance), c.expected) << c.utterance;
  EXPECT_EQ(trim_title_punctuation(" отчёт .,;:"), " отчёт ");
}

TEST(CommandTextTest, SplitTitleAndDue) {
  struct Case {
    std::string_view text;
    std::optional<TitledDue> expected;
  };
  const auto due = [](std::string_view title, auto phrase) {
    return std::optional<TitledDue>(TitledDue{std::string(title), DuePhrase{phrase}});
  };
  using D = DuePhrase;
  const Case cases[] = {
      {"2026-04-01 в 9:30 Оплатить счёт.",
       due("Оплатить счёт", D::OnDate{*contracts::CivilDate::from_ymd(2026, 4, 1), 9, 30})},
      {"2026-04-31 в 9:30 оплатить", std::nullopt},
      {"Отчёт 2026-04-01 в 18",
       due("Отчёт", D::OnDate{*contracts::CivilDate::from_ymd(2026, 4, 1), 18, 0})},
      {"через 15 минут позвонить", due("позвонить", D::AfterSeconds{900})},
      {"завтра в 10 Позвонить", due("Позвонить", D::DaysAhead{1, 10, 0})},
      {"в понедельник в 10 созвон", due("созвон", D::NextWeekday{0, 10, 0})},
      {"сдать отчёт во вторник в 15:00", due("сдать отчёт", D::NextWeekday{1, 15, 0})},
      {"позвонить маме в понедельник", std::nullopt},
      {"купить хлеб", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(split_title_and_due(c.text), c.expected) << c.text;
}

TEST(CommandTextTest, DueTextLimitCountsCharactersAfterTrimming) {
  // A text of at most 1024 characters is read whole, and its title is cut
  // from it; a longer one is read at its ends, and the text itself stands
  // for its title. The bytes, the blanks around the text and the
  // characters' widths do not count.
  const std::string due = " через 15 минут";  // 15 characters, 25 bytes
  const auto title = [](std::size_t n, std::string_view unit) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
  };
  struct Case {
    std::string text;
    bool whole;
  };
  const Case cases[] = {
      {title(999, "x") + due, true},                  // 1024 bytes
      {title(1009, "x") + due, true},                 // 1024 characters
      {title(1010, "x") + due, false},                // 1025 characters
      {title(1009, "я") + due, true},                 // 1024 characters of 2043 bytes
      {title(1010, "я") + due, false},                // 1025 characters
      {"  " + title(1009, "x") + due + " \t", true},  // blanks around it
      {title(1009, "😀") + due, true},                 // 1024 characters of 4061 bytes
      {title(1010, "😀") + due, false},                // 1025 characters
      {title(1009, "\xF0\x9F\x98") + due, true},      // 1024 of them, each a cut character
      {title(1100, "😀") + due, false},                // more bytes than four a character
  };
  const DuePhrase quarter_hour{DuePhrase::AfterSeconds{900}};
  for (const Case& c : cases) {
    const std::string_view text = base::unicode::trim(c.text);
    const std::string expected_title(c.whole ? text.substr(0, text.size() - due.size()) : text);
    EXPECT_EQ(split_title_and_due(c.text), std::optional(TitledDue{expected_title, quarter_hour}))
        << c.text.size();
  }
}

TEST(CommandTextTest, LongTextsKeepTheirDueAndShortTitle) {
  // A text over the limit is read with its long runs of blanks and title
  // punctuation cut, or else at its ends: the due found is the one the
  // whole text names, and a title is only taken as short where trimming
  // takes its padding away.
  const auto times = [](std::size_t n, std::string_view unit) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
  };
  const std::string blanks = times(1100, " ");
  const std::string long_title = times(1100, "x");
  const std::string words = times(300, "слово ");
  using D = DuePhrase;
  const D tomorrow_at_ten{D::DaysAhead{1, 10, 0}};
  const D quarter_hour{D::AfterSeconds{900}};
  struct Case {
    std::string text;
    std::optional<D> due;
    std::optional<std::string> short_title;  // none: more than 300 characters
  };
  const Case cases[] = {
      {"Отчёт" + blanks + "завтра в 10", tomorrow_at_ten, "Отчёт"},
      {"завтра в 10" + blanks + "Отчёт", tomorrow_at_ten, "Отчёт"},
      {"Отчёт" + times(600, "\u3000") + times(600, "\t") + "завтра в 10", tomorrow_at_ten, "Отчёт"},
      {"Отчёт" + times(1100, ".") + " завтра в 10", tomorrow_at_ten, "Отчёт"},
      {"Отчёт" + times(600, ".,") + " через 15 минут", quarter_hour, "Отчёт"},
      {"через 15 минут" + blanks + "Отчёт", quarter_hour, "Отчёт"},
      // Padding inside the title stays in it.
      {"Отчёт" + blanks + "важный завтра в 10", tomorrow_at_ten, std::nullopt},
      {"Отчёт" + times(1100, ".") + " важный через 15 минут", quarter_hour, std::nullopt},
      // Read at the ends.
      {long_title + " завтра в 10", tomorrow_at_ten, std::nullopt},
      {"через 15 минут " + long_title, quarter_hour, std::nullopt},
      {words + "через 15 минут", quarter_hour, std::nullopt},
      {"2026-04-01 в 9:30 " + words,
       D{D::OnDate{*contracts::CivilDate::from_ymd(2026, 4, 1), 9, 30}}, std::nullopt},
      {words + "2026-04-01 в 18", D{D::OnDate{*contracts::CivilDate::from_ymd(2026, 4, 1), 18, 0}},
       std::nullopt},
      {"в понедельник в 10 " + words, D{D::NextWeekday{0, 10, 0}}, std::nullopt},
      {words + "во вторник в 15:00", D{D::NextWeekday{1, 15, 0}}, std::nullopt},
      // No time at either end is no time, however long the text.
      {long_title, std::nullopt, std::nullopt},
      {words + "через 15 минут " + words, std::nullopt, std::nullopt},
      {words + "в понедельник", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<TitledDue> split = split_title_and_due(c.text);
    EXPECT_EQ(split ? std::optional(split->due) : std::nullopt, c.due) << c.text;
    if (!split) continue;
    if (c.short_title) {
      EXPECT_EQ(split->title, *c.short_title) << c.text;
    } else {
      EXPECT_GT(base::utf8::count(clean_title(split->title)), 300U) << c.text;
    }
  }
  EXPECT_EQ(bare_due("завтра" + blanks + "в 10"), tomorrow_at_ten);
  EXPECT_EQ(bare_due("через" + blanks + "15 минут" + times(1100, ".")), quarter_hour);
  EXPECT_EQ(bare_due(words + "завтра в 10"), std::nullopt);
}

TEST(CommandTextTest, BareDue) {
  struct Case {
    std::string_view text;
    std::optional<DuePhrase> expected;
  };
  using D = DuePhrase;
  const Case cases[] = {
      {"на завтра", D{D::DaysAhead{1, 0, 0}}},
      {"к послезавтра.", D{D::DaysAhead{2, 0, 0}}},
      {"Завтра в 10", D{D::DaysAhead{1, 10, 0}}},
      {"на завтра в 9:30", D{D::DaysAhead{1, 9, 30}}},
      {"в 18", D{D::NextClock{18, 0}}},
      {"через час", D{D::AfterSeconds{3600}}},
      {"на неделю", D{D::CalendarOffset{0, 7}}},
      {"во вторник", D{D::NextWeekday{1, 0, 0}}},
      {"в пятницу в 9", D{D::NextWeekday{4, 9, 0}}},
      {"2026-05-04 в 9", D{D::OnDate{*contracts::CivilDate::from_ymd(2026, 5, 4), 9, 0}}},
      {"через час позвонить", std::nullopt},
      {"завтра позвонить", std::nullopt},
      {"завтрак", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(bare_due(c.text), c.expected) << c.text;
}

// A date said with its month's name on every road that reads a day, seen
// from a few todays at 10:15 local time.
TEST(PlanCommandTest, NamedDatesOnEveryRoad) {
  const auto on = [](int y, int m, int d) {
    const auto day = *contracts::CivilDate::from_ymd(y, m, d);
    return testing::fixed_now(day.days_since_epoch() * 86400 + 10 * 3600 + 15 * 60 -
                              testing::kOffset);
  };
  const LocalNow march_11 = testing::fixed_now();  // 2026-03-11
  struct Case {
    std::string_view utterance;
    LocalNow now;
    std::string_view expected;
  };
  const Case cases[] = {
      {"встреча 5 января в 10", march_11,
       "CreateEvent 2027-01-05 10:00 to 2027-01-05 11:00 «встреча»"},
      {"создай событие обед 3 февраля в 13", march_11,
       "CreateEvent 2027-02-03 13:00 to 2027-02-03 14:00 «обед»"},
      {"создай событие обед 12 марта в 13", march_11,
       "CreateEvent 2026-03-12 13:00 to 2026-03-12 14:00 «обед»"},
      // Today's date is this year's, its time passed or not.
      {"создай событие обед 11 марта в 9", march_11,
       "CreateEvent 2026-03-11 09:00 to 2026-03-11 10:00 «обед»"},
      {"встреча 29 февраля в 10", march_11,
       "CreateEvent 2028-02-29 10:00 to 2028-02-29 11:00 «встреча»"},
      {"встреча 29 февраля в 10", on(2028, 2, 1),
       "CreateEvent 2028-02-29 10:00 to 2028-02-29 11:00 «встреча»"},
      {"встреча 5 января 2027 года в 10", on(2027, 6, 1),
       "CreateEvent 2027-01-05 10:00 to 2027-01-05 11:00 «встреча»"},
      {"встреча 31 декабря в 23", on(2026, 12, 31),
       "CreateEvent 2026-12-31 23:00 to 2027-01-01 00:00 «встреча»"},
      {"встреча 1 января в 10", on(2026, 12, 31),
       "CreateEvent 2027-01-01 10:00 to 2027-01-01 11:00 «встреча»"},
      // An impossible date is not read: the event is today's, the words in its title.
      {"создай событие обед 31 февраля в 13", march_11,
       "CreateEvent 2026-03-11 13:00 to 2026-03-11 14:00 «обед 31 февраля»"},
      {"создай событие обед 3 февраля", march_11, "Reply MissingEventTime"},
      {"напомни 12 марта в 9 позвонить маме", march_11,
       "CreateTask 2026-03-12 09:00 «позвонить маме»"},
      {"напомни позвонить маме 12 марта в 9", march_11,
       "CreateTask 2026-03-12 09:00 «позвонить маме»"},
      {"напомни позвонить маме в 9 12 марта", march_11,
       "CreateTask 2026-03-12 09:00 «позвонить маме»"},
      {"напомни 5-го янв. в 9 позвонить", march_11, "CreateTask 2027-01-05 09:00 «позвонить»"},
      // A day alone is the intake's to read off the title.
      {"напомни 12 марта позвонить маме", march_11, "CreateTask none «12 марта позвонить маме»"},
      {"напомни 12 марта в 9", march_11, "Reply MissingTaskTitle"},
      // A deadline is due at the start of its day.
      {"создай задачу отчёт до 20 мая", march_11, "CreateTask 2026-05-20 00:00 «отчёт»"},
      {"создай задачу отчёт к 20 мая 2027 года", march_11, "CreateTask 2027-05-20 00:00 «отчёт»"},
      {"создай задачу отчёт на 20 мая", march_11, "CreateTask none «отчёт на 20 мая»"},
      {"перенеси отчёт на 5 января в 10", march_11, "SetTaskDue 2027-01-05 10:00 «отчёт»"},
      {"перенеси отчёт на 5 января", march_11, "SetTaskDue 2027-01-05 00:00 day-only «отчёт»"},
      {"перенеси отчёт на 31 февраля", march_11, "Reply NotUnderstood"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::plan(c.utterance, c.now), c.expected) << c.utterance;
  }
}

TEST(CommandTextTest, ProjectNameRules) {
  using contracts::projects::ValidationError;
  EXPECT_EQ(check_project_name("Дача")->str(), "Дача");
  EXPECT_EQ(check_project_name(std::string(120, 'x'))->str(), std::string(120, 'x'));
  EXPECT_EQ(check_project_name(std::string(121, ' ')).error(), ValidationError::NameTooLong);
  EXPECT_EQ(check_project_name("").error(), ValidationError::NameEmpty);
  EXPECT_EQ(check_project_name(" Дача").error(), ValidationError::NameNotCanonical);
  EXPECT_EQ(check_project_name("Да\x1f"
                               "ча")
                .error(),
            ValidationError::NameNotCanonical);
}

}  // namespace
}  // namespace kova::core
