/*
 * Pins which Russian and English phrases are read as lengths of time and which are refused, with
 * tables of input and expected value run in loops. Clock lengths come out in seconds, calendar
 * ones as a pair of months and days. The parse_ functions for durations take raw text, while the
 * readers ending in _of take a list of words, supplied by duration_words or split_words. One test
 * ties the two paths together, checking that what duration_words turns away the readers refuse
 * too.
 */
#include "kova/core/spoken_duration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/core/text.h"

namespace kova::core {
namespace {

TEST(SpokenDurationTest, ClockDurations) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> seconds;
  };
  // A day is the upper bound: 86400 is read and 86401 refused. Units add up, as in "час и пять
  // минут", 3600 + 300 = 3900, and must go from larger to smaller without repeats; a zero count
  // refuses the phrase even beside a good one. 5124095576030432 hours times 3600 wraps past 64
  // bits to 3584 seconds, which lies within the bound, so a check of the bound alone would let it
  // through.
  const Case cases[] = {
      {"5 минут", 300},
      {"пять минут", 300},
      {"five minutes", 300},
      {"пять минут пожалуйста", 300},
      {"Пять Минут.", 300},
      {"ПЯТЬ МИНУТ", 300},
      {"-5 минут", 300},
      {"час", 3600},
      {"a minute", 60},
      {"an hour", 3600},
      {"a hour", 3600},
      {"twenty-five minutes", 1500},
      {"час и пять минут", 3900},
      {"hour and five minutes", 3900},
      {"1 час 30 минут", 5400},
      {"десять минут двадцать секунд", 620},
      {"10 минут, 20 секунд", 620},
      {"30 seconds please", 30},
      {"24 часа", 86400},
      {"86400 секунд", 86400},
      {"двадцать одна минута", 1260},
      {"девяносто девять минут", 5940},
      {"0005 минут", 300},
      // Out of bounds, zero counts and overflow.
      {"25 часов", std::nullopt},
      {"86401 секунд", std::nullopt},
      {"0 минут", std::nullopt},
      {"1 hour 0 minutes", std::nullopt},
      {"0 часов 5 минут", std::nullopt},
      {"18446744073709551615 секунд", std::nullopt},
      {"18446744073709551616 секунд", std::nullopt},
      {"5124095576030432 часов", std::nullopt},
      // Unit order and repetition.
      {"5 минут 1 час", std::nullopt},
      {"1 час 2 часа", std::nullopt},
      {"пять минут и десять секунд и 3 секунды", std::nullopt},
      // Connectors, counts and shapes that are no duration.
      {"и час", std::nullopt},
      {"час и", std::nullopt},
      {"1 час и и 5 минут", std::nullopt},
      {"пять", std::nullopt},
      {"минут пять", std::nullopt},
      {"5мин", std::nullopt},
      {"полтора часа", std::nullopt},
      {"1,5 часа", std::nullopt},
      {"сто минут", std::nullopt},
      {"девяносто десять минут", std::nullopt},
      {"двадцать пять шесть минут", std::nullopt},
      {"одной минуты", std::nullopt},
      {"пожалуйста", std::nullopt},
      {"", std::nullopt},
      {" ,. ", std::nullopt},
      {"пожалуйста 5 минут", std::nullopt},
      {"2 дня", std::nullopt},
      // A word that no duration holds, wherever it stands; long digits.
      {"пять минут котиков", std::nullopt},
      {"котиков пять минут", std::nullopt},
      {"пожалуйстааааааааааааааааааааааааа", std::nullopt},
      {"00000000000000000000000000000005 минут", 300},
      {"пять\u00A0минут", 300},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_clock_duration(c.text), c.seconds) << c.text;
  }
}

// The clock reader counts no half hour; the words are read apart, whole.
TEST(SpokenDurationTest, HalfHoursSaidWhole) {
  struct Case {
    std::string_view lower;
    std::optional<std::uint64_t> seconds;
  };
  // The half-hour form has to be the whole phrase, with a polite word allowed after it: "полчаса и
  // 5 минут" is refused rather than read as 2100.
  const Case cases[] = {
      {"полчаса", 1800},
      {"пол часа", 1800},
      {"пол-часа", 1800},
      {"полтора часа", 5400},
      {"полчаса пожалуйста", 1800},
      {"пол", std::nullopt},
      {"полтора", std::nullopt},
      {"полчаса и 5 минут", std::nullopt},
      {"час", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.lower));
    const std::optional<DurationWords> words = duration_words(c.lower);
    // Even "пол" must give words here, though it is no duration by itself: duration_words knows
    // the word, and the readers below judge the phrase.
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(half_hours_of(words->view()), c.seconds);
    // No row is taken by both readers: "час" is 3600 here and nothing to half_hours_of, and for
    // the half-hour forms it is the reverse.
    EXPECT_EQ(clock_duration_of(words->view()),
              c.lower == "час" ? std::optional<std::uint64_t>(3600) : std::nullopt);
  }
}

TEST(SpokenDurationTest, CalendarDurations) {
  struct Case {
    std::string_view text;
    std::optional<CalendarDuration> span;
  };
  // Years become 12 months and weeks 7 days, so "3 года 2 месяца" is 38 months. Months and days
  // have separate limits, 120 and 3660, which may both be reached at once. 522 weeks are 3654 days
  // and pass; 523 are 3661 and do not. In 32 bits 613566757 weeks would wrap to 3 days and
  // 357913942 years to 8 months, both within the limits, so these rows fail if the overflow goes
  // unnoticed.
  const Case cases[] = {
      {"неделя и 3 дня", CalendarDuration{0, 10}},
      {"3 года 2 месяца", CalendarDuration{38, 0}},
      {"год и 2 месяца и 3 дня", CalendarDuration{14, 3}},
      {"месяц", CalendarDuration{1, 0}},
      {"две недели", CalendarDuration{0, 14}},
      {"одну неделю", CalendarDuration{0, 7}},
      {"a year and a day", CalendarDuration{12, 1}},
      {"полгода", CalendarDuration{6, 0}},
      {"Полгода, пожалуйста!", CalendarDuration{6, 0}},
      {"10 лет", CalendarDuration{120, 0}},
      {"120 месяцев", CalendarDuration{120, 0}},
      {"3660 дней", CalendarDuration{0, 3660}},
      {"522 недели", CalendarDuration{0, 3654}},
      {"10 лет 3660 дней", CalendarDuration{120, 3660}},
      {"2 месяца 3 года", std::nullopt},
      {"полгода и день", std::nullopt},
      {"полгода полгода", std::nullopt},
      {"11 лет", std::nullopt},
      {"121 месяц", std::nullopt},
      {"3661 день", std::nullopt},
      {"523 недели", std::nullopt},
      {"0 дней", std::nullopt},
      // Counts that do not fit 32 bits, and totals that overflow them.
      {"4294967296 дней", std::nullopt},
      {"613566757 недель", std::nullopt},
      {"357913942 лет", std::nullopt},
      {"5 минут", std::nullopt},
      {"", std::nullopt},
      // Fifteen words, within the limits.
      {"восемь лет и двадцать один месяц и двадцать одна неделя и двадцать один день пожалуйста",
       CalendarDuration{117, 168}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_calendar_duration(c.text), c.span) << c.text;
  }
}

TEST(SpokenDurationTest, DurationWordsAreWhatTheReadersTakeOrWouldRefuse) {
  struct Case {
    std::string_view lower;
    bool read;  // the words are given, else neither reader takes them
  };
  // True means that the words are known and number at most sixteen, not that they form a duration:
  // sixteen times "1" passes, and so does an empty text, with an empty list.
  const Case cases[] = {
      {"час и двадцать минут пожалуйста", true},
      {"пять, минут!", true},
      {"пять\u00A0минут", true},
      {"5\xFFминут", true},
      {"", true},
      {"00000000000000000000000000000005 минут", true},
      {"полгода пожалуйста", true},
      // As many words as a duration may have, and one more.
      {"двадцать один год и двадцать два месяца и двадцать три недели и двадцать четыре дня "
       "пожалуйста",
       true},
      {"двадцать один год и двадцать два месяца и двадцать три недели и двадцать четыре дня "
       "пожалуйста please",
       false},
      {"1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", true},
      {"1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", false},
      // A word of no duration, first, last, or too long to be one.
      {"котиков пять минут", false},
      {"пять минут котиков", false},
      {"пожалуйстааааааааааааааааааааааааа минут", false},
      {"5мин", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.lower));
    const std::string normalized = normalize_words(c.lower);
    // The string_views point into normalized, which therefore has to be a named string that
    // outlives them.
    const std::vector<std::string_view> all = split_words(normalized);
    const std::optional<DurationWords> words = duration_words(c.lower);
    ASSERT_EQ(words.has_value(), c.read);
    if (words) {
      EXPECT_EQ(std::vector(words->view().begin(), words->view().end()), all);
    } else {
      // A refusal is a shortcut, so it is right only if both readers would find nothing in the
      // full list of words.
      EXPECT_EQ(clock_duration_of(all), std::nullopt);
      EXPECT_EQ(calendar_duration_of(all), std::nullopt);
    }
  }
}

TEST(SpokenDurationTest, Counts) {
  struct Case {
    std::vector<std::string_view> words;
    std::optional<std::uint64_t> count;
  };
  // Digits must fit 64 bits and may carry a plus sign, not a minus. Two words make a count when
  // tens are followed by one to nine, so "двадцать пять" is 20 + 5 = 25, while "десять пять" and
  // "двадцать десять" are refused. Digits do not combine with another word, and an empty list is
  // no count.
  const Case cases[] = {
      {{"7"}, 7},
      {{"+7"}, 7},
      {{"007"}, 7},
      {{"18446744073709551615"}, UINT64_MAX},
      {{"18446744073709551616"}, std::nullopt},
      {{"+"}, std::nullopt},
      {{"-7"}, std::nullopt},
      {{"7a"}, std::nullopt},
      {{"одну"}, 1},
      {{"an"}, 1},
      {{"ninety"}, 90},
      {{"двадцать", "пять"}, 25},
      {{"twenty", "one"}, 21},
      {{"девяносто", "девять"}, 99},
      {{"десять", "пять"}, std::nullopt},
      {{"двадцать", "десять"}, std::nullopt},
      {{"двадцать", "5"}, std::nullopt},
      {{"20", "5"}, std::nullopt},
      {{"двадцать", "один", "один"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_count(c.words), c.count) << ::testing::PrintToString(c.words);
  }
}

TEST(SpokenDurationTest, WordLookups) {
  EXPECT_EQ(clock_unit("часов"), ClockUnit::Hour);
  EXPECT_EQ(clock_unit("seconds"), ClockUnit::Second);
  EXPECT_EQ(clock_unit("мин"), std::nullopt);
  EXPECT_EQ(calendar_unit("лет"), CalendarUnit::Year);
  EXPECT_EQ(calendar_unit("days"), CalendarUnit::Day);
  EXPECT_EQ(calendar_unit("час"), std::nullopt);
  EXPECT_EQ(number_word_value("две"), 2u);
  EXPECT_EQ(number_word_value("5"), std::nullopt);
  EXPECT_EQ(tens_word_value("сорок"), 40u);
  // Ten does not count as tens, in line with "десять пять" being refused as a count.
  EXPECT_EQ(tens_word_value("ten"), std::nullopt);
  EXPECT_EQ(tens_word_value("пять"), std::nullopt);
  EXPECT_EQ(unit_seconds(ClockUnit::Minute), 60u);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(unit_span(CalendarUnit::Week), (CalendarDuration{0, 7}));
}

}  // namespace
}  // namespace kova::core
