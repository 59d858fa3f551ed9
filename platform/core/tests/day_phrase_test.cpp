#include "kova/core/day_phrase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kova/core/text.h"

namespace kova::core {
namespace {

using Due = DuePhrase;

When today(std::uint8_t hour, std::uint8_t minute) {
  return {Due::NextClock{hour, minute}};
}
When in_days(std::int64_t days, std::uint8_t hour, std::uint8_t minute) {
  return {Due::DaysAhead{days, hour, minute}};
}
When weekday(std::uint8_t day, std::uint8_t hour, std::uint8_t minute) {
  return {Due::NextWeekday{day, hour, minute}};
}
std::optional<TimePhrase> phrase(std::string_view title, When when) {
  return TimePhrase{.title = std::string(title), .when = when};
}

TEST(DayPhraseTest, DueTimeWithoutTitle) {
  struct Case {
    std::string_view text;
    std::optional<When> expected;
  };
  const Case cases[] = {
      {"завтра в 10", in_days(1, 10, 0)},
      {"  Послезавтра на 9:15 ", in_days(2, 9, 15)},
      {"завтра 8", in_days(1, 8, 0)},
      {"на 9", today(9, 0)},
      {"в 0:00", today(0, 0)},
      {"в десять", today(10, 0)},
      {"В Десять", today(10, 0)},
      {"7:45", today(7, 45)},
      // Clock times keep their evening shift.
      {"в 7 вечера", today(19, 0)},
      {"на час", std::nullopt},
      {"завтра на час", std::nullopt},
      {"в 24:00", std::nullopt},
      {"в 10:61", std::nullopt},
      {"at 10", std::nullopt},
      {"завтра", std::nullopt},
      {"на 10 минут", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_due_time(c.text), c.expected) << c.text;
  }
}

TEST(DayPhraseTest, LeadingTime) {
  struct Case {
    std::string_view text;
    std::optional<ClockTime> time;
    std::string_view remainder;
  };
  const Case cases[] = {
      {"в 10 30 позвонить", ClockTime{10, 30}, " позвонить"},
      {"в 10 30 40 позвонить", ClockTime{10, 30}, " 40 позвонить"},
      // However many spaces stand between the hour and its minutes.
      {"в 7            30 позвонить", ClockTime{7, 30}, " позвонить"},
      {"в 10", std::nullopt, ""},
      {"в 10 ", ClockTime{10, 0}, " "},
      // A filler word after the hour stays part of the clock time.
      {"в десять утра позвонить", ClockTime{10, 0}, " позвонить"},
      {"В 9 Позвонить Маме", ClockTime{9, 0}, " Позвонить Маме"},
      {"на 15:00 созвон", ClockTime{15, 0}, " созвон"},
      {"at 7 call", ClockTime{7, 0}, " call"},
      {"10 позвонить", std::nullopt, ""},
      {"в позвонить маме", std::nullopt, ""},
      {"во 2 позвонить", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const auto found = split_leading_time(c.text);
    ASSERT_EQ(found.has_value(), c.time.has_value()) << c.text;
    if (!found) continue;
    EXPECT_EQ(found->time, *c.time) << c.text;
    EXPECT_EQ(found->remainder, c.remainder) << c.text;
  }
}

TEST(DayPhraseTest, LeadingDayPhrase) {
  struct Case {
    std::string_view text;
    std::optional<TimePhrase> expected;
  };
  const Case cases[] = {
      {"завтра в 10 позвонить маме", phrase("позвонить маме", in_days(1, 10, 0))},
      {"завтра в 10 Позвонить", phrase("Позвонить", in_days(1, 10, 0))},
      {"Послезавтра в 9:30 сдать отчёт.", phrase("сдать отчёт", in_days(2, 9, 30))},
      {"в понедельник в 10 созвон", phrase("созвон", weekday(0, 10, 0))},
      {"Во вторник на 15:00 ревью", phrase("ревью", weekday(1, 15, 0))},
      {"в воскресенье at 8 run", phrase("run", weekday(6, 8, 0))},
      {"в 9 позвонить", phrase("позвонить", today(9, 0))},
      {"в 9 ,;", std::nullopt},
      {"завтра в 10", std::nullopt},
      {"завтра позвонить в 10", std::nullopt},
      {"в понедельник созвон", std::nullopt},
      {"позвонить маме", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_leading_day_phrase(c.text, to_lower(c.text)), c.expected) << c.text;
  }
}

TEST(DayPhraseTest, TrailingDayPhrase) {
  struct Case {
    std::string_view text;
    std::optional<TimePhrase> expected;
  };
  const Case cases[] = {
      {"сдать отчёт во вторник в 15:00", phrase("сдать отчёт", weekday(1, 15, 0))},
      {"сдать отчётво вторник в 15", phrase("сдать отчётво вторник", today(15, 0))},
      {"Созвон В Пятницу в 11", phrase("Созвон", weekday(4, 11, 0))},
      {"Позвонить Маме До Завтра в 10.", phrase("Позвонить Маме", in_days(1, 10, 0))},
      {"сдать отчёт на послезавтра в 9", phrase("сдать отчёт", in_days(2, 9, 0))},
      {"позвонить маме завтра в 10", phrase("позвонить маме", in_days(1, 10, 0))},
      {"Купить Хлеб послезавтра в 8:30", phrase("Купить Хлеб", in_days(2, 8, 30))},
      {"позвонить маме завтра, в 10", phrase("позвонить маме завтра", today(10, 0))},
      {"завтра в 10", phrase("завтра", today(10, 0))},
      // A day phrase with nothing before it is no title.
      {"в понедельник в 10", phrase("в понедельник", today(10, 0))},
      {", завтра в 10", std::nullopt},
      {"позвонить в 9", phrase("позвонить", today(9, 0))},
      {"ужин на 8 в 19:00", phrase("ужин на 8", today(19, 0))},
      {"позвонить маме в понедельник", std::nullopt},
      {"в 10", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string lower = to_lower(c.text);
    EXPECT_EQ(parse_trailing_day_phrase(c.text, lower, clock_matches(lower)), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace kova::core
