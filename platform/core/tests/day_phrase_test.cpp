/*
 * Runs tables of Russian and mixed phrases through the day and time parsers and compares each
 * result with a When or a titled TimePhrase. The first tests take a bare due time and a time at
 * the head of a text; later ones add a day before or after a title, and then dates with a month's
 * name. Parsers that return a title from a day phrase get the text twice, as written and lowered,
 * so that words match in either case while the title keeps its capitals. Input that does not fit
 * gives nullopt.
 */
#include "kova/core/day_phrase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kova/base/unicode.h"
#include "kova/contracts/timestamp.h"
#include "kova/core/text.h"

namespace kova::core {
namespace {

using Due = DuePhrase;

// A clock time with no day said; the expected value holds no date, so the tests need no current
// time.
When today(std::uint8_t hour, std::uint8_t minute) {
  return {Due::NextClock{hour, minute}};
}
// Days count from today: 1 stands for "завтра" and 2 for "послезавтра".
When in_days(std::int64_t days, std::uint8_t hour, std::uint8_t minute) {
  return {Due::DaysAhead{days, hour, minute}};
}
// Days are numbered from Monday as 0, so "во вторник" is 1, "в пятницу" is 4 and "в воскресенье"
// is 6.
When weekday(std::uint8_t day, std::uint8_t hour, std::uint8_t minute) {
  return {Due::NextWeekday{day, hour, minute}};
}
// Returns an optional so that a row can hold either this or nullopt in the same field, and the
// parser's result compares with it directly.
std::optional<TimePhrase> phrase(std::string_view title, When when) {
  return TimePhrase{.title = std::string(title), .when = when};
}

// The whole text has to be a due time. "завтра" fails for want of a clock, and "на 10 минут" fails
// although "на 9" passes, because a word is left over. The preposition may be missing, as in
// "завтра 8", but hours stop before 24 and minutes before 60.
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

// The time needs a preposition before it and some text after it: "в 10" gives none, while "в 10 "
// gives 10:00 and a remainder of one space. The remainder starts right after the time, with its
// space kept. At most two numbers are taken, so "в 10 30 40 позвонить" is 10:30 and leaves " 40
// позвонить".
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
    // Stops the test on a mismatch, so that below this line found and c.time are either both set
    // or both empty and can be dereferenced together. Rows without a time leave the remainder
    // unchecked.
    ASSERT_EQ(found.has_value(), c.time.has_value()) << c.text;
    if (!found) continue;
    EXPECT_EQ(found->time, *c.time) << c.text;
    EXPECT_EQ(found->remainder, c.remainder) << c.text;
  }
}

// The day and the clock must stand together at the head, with a title after them: "завтра
// позвонить в 10" and "завтра в 10" both give none. Punctuation alone is no title, as "в 9 ,;"
// shows, and a full stop at the title's end is dropped. With no day said, the clock alone is
// enough.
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

// The clock ends the text, and a day joins it only as whole words directly before it. A comma
// between them, or "во" glued to the previous word, leaves the day in the title with a plain clock
// time. A preposition before the day, such as "До", goes away with it. If taking the day would
// leave no title, the day itself becomes the title, as in "завтра в 10".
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

// A date said with its month's name, seen from a given today: the date it
// names, what of the text it leaves, or none.
TEST(DayPhraseTest, NamedDateSeenFromToday) {
  struct Case {
    std::string_view text;
    contracts::CivilDate today;
    std::string_view expected;  // "YYYY-MM-DD" and " + rest"; empty: no date
  };
  // The dereference needs a date that exists, so this helper cannot build something like 31
  // February.
  const auto ymd = [](int y, int m, int d) { return *contracts::CivilDate::from_ymd(y, m, d); };
  const Case cases[] = {
      {"5 января", ymd(2027, 1, 1), "2027-01-05"},
      {"5 января", ymd(2027, 1, 5), "2027-01-05"},
      // A day passed this year is next year's.
      {"5 января", ymd(2027, 1, 6), "2028-01-05"},
      {"1 января", ymd(2026, 12, 31), "2027-01-01"},
      {"31 декабря", ymd(2026, 12, 31), "2026-12-31"},
      {"29 февраля", ymd(2028, 1, 10), "2028-02-29"},
      // Without a leap year of its own, the next leap year's.
      {"29 февраля", ymd(2027, 1, 1), "2028-02-29"},
      {"29 февраля", ymd(2028, 3, 1), "2032-02-29"},
      {"29 февраля 2028", ymd(2027, 1, 1), "2028-02-29"},
      {"29 февраля 2027", ymd(2027, 1, 1), ""},
      // A year said is kept, even a past one.
      {"5 января 2027 года", ymd(2027, 6, 1), "2027-01-05"},
      {"5 января 2027 г.", ymd(2027, 6, 1), "2027-01-05"},
      {"12  МАРТА   2030", ymd(2027, 6, 1), "2030-03-12"},
      {"5-го января", ymd(2027, 2, 1), "2028-01-05"},
      {"5 янв", ymd(2027, 1, 1), "2027-01-05"},
      {"5 янв.", ymd(2027, 1, 1), "2027-01-05"},
      {"7 сент", ymd(2027, 1, 1), "2027-09-07"},
      {"7 мар", ymd(2027, 1, 1), "2027-03-07"},
      {"20 мая в 10", ymd(2027, 1, 1), "2027-05-20 + в 10"},
      {"5 января 27", ymd(2027, 1, 1), "2027-01-05 + 27"},
      {"5 января 2027-го", ymd(2027, 1, 1), "2027-01-05 + 2027-го"},
      {"31 февраля", ymd(2027, 1, 1), ""},
      {"30 февраля", ymd(2028, 1, 1), ""},
      {"31 апреля", ymd(2027, 1, 1), ""},
      {"0 марта", ymd(2027, 1, 1), ""},
      {"32 января", ymd(2027, 1, 1), ""},
      {"123 января", ymd(2027, 1, 1), ""},
      // Two letters begin two months; "мая." is no shortening.
      {"5 ма", ymd(2027, 1, 1), ""},
      {"5 мая.", ymd(2027, 1, 1), ""},
      {"5 январяя", ymd(2027, 1, 1), ""},
      {"5января", ymd(2027, 1, 1), ""},
      {"января", ymd(2027, 1, 1), ""},
      {"", ymd(2027, 1, 1), ""},
  };
  // An empty result covers both ways to fail: the text is not read as a date, or the date read has
  // no day in the calendar. A row does not tell which of the two steps refused it.
  for (const Case& c : cases) {
    const std::string lower = to_lower(c.text);
    std::string got;
    if (const std::optional<NamedDateAt> found = read_named_date(lower)) {
      // Reading gives a day and month with perhaps a year; the year is settled here from today. "5
      // января" seen from 2027-01-05 is that same day, and seen from 2027-01-06 it is 2028-01-05.
      if (const auto day = named_date_on(found->date, c.today)) {
        got = contracts::format_date(*day);
        // Cutting a string_view makes no temporary string, so the slice points into lower, which
        // outlives rest. For "20 мая в 10" the slice after the date trims to "в 10", and got
        // becomes "2027-05-20 + в 10".
        const std::string_view rest =
            base::unicode::trim(std::string_view(lower).substr(found->end));
        if (!rest.empty()) got += " + " + std::string(rest);
      }
    }
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

// A date without a year stays a month and day to be settled later, while a date with its year
// becomes a fixed OnDate.
TEST(DayPhraseTest, NamedDateAroundATitle) {
  // Takes the month first, the reverse of the spoken order: "3 февраля в 13:30" is next(2, 3, 13,
  // 30). NamedDate below puts the day first, so 12 March is {12, 3}.
  const auto next = [](std::uint8_t month, std::uint8_t day, std::uint8_t hour,
                       std::uint8_t minute) {
    return When{Due::NextMonthDay{month, day, hour, minute}};
  };
  const When in_2027 = {Due::OnDate{*contracts::CivilDate::from_ymd(2027, 1, 5), 10, 0}};
  struct Case {
    std::string_view text;
    std::optional<TimePhrase> expected;
  };
  const Case cases[] = {
      {"5 января в 10 Встреча", phrase("Встреча", next(1, 5, 10, 0))},
      {"5 января 2027 года в 10 встреча", phrase("встреча", in_2027)},
      {"Встреча 5 января в 10", phrase("Встреча", next(1, 5, 10, 0))},
      {"обед 3 февраля в 13:30", phrase("обед", next(2, 3, 13, 30))},
      {"отчёт до 20 мая в 18", phrase("отчёт", next(5, 20, 18, 0))},
      {"позвонить маме в 9 12 марта", phrase("позвонить маме", next(3, 12, 9, 0))},
      {"позвонить маме в 9 на 12 марта", phrase("позвонить маме", next(3, 12, 9, 0))},
      // An impossible date is part of the title, at the time alone.
      {"обед 31 февраля в 13", phrase("обед 31 февраля", today(13, 0))},
      {"обед31 января в 13", phrase("обед31 января", today(13, 0))},
      {"5 января в 10", phrase("5 января", today(10, 0))},
  };
  for (const Case& c : cases) {
    const std::string lower = to_lower(c.text);
    // The first parser to answer wins, and time-then-day is asked last, for texts such as
    // "позвонить маме в 9 12 марта" where the date follows the clock. A row checks the outcome of
    // the whole chain, not which parser gave it.
    std::optional<TimePhrase> found = parse_leading_day_phrase(c.text, lower);
    if (!found) found = parse_trailing_day_phrase(c.text, lower, clock_matches(lower));
    if (!found) found = parse_time_then_day(c.text, lower);
    EXPECT_EQ(found, c.expected) << c.text;
  }
  // Here no clock is needed, and the date may stand at either end of the title. The parentheses
  // around the expected value keep the macro from splitting it at its commas.
  EXPECT_EQ(split_named_date("12 марта Позвонить маме"),
            (TitledNamedDate{"Позвонить маме", NamedDate{12, 3, std::nullopt}}));
  EXPECT_EQ(split_named_date("позвонить маме на 12 марта 2027"),
            (TitledNamedDate{"позвонить маме", NamedDate{12, 3, 2027}}));
  // A date with no title beside it gives none, and so does a day number that no month has.
  EXPECT_EQ(split_named_date("на 12 марта"), std::nullopt);
  EXPECT_EQ(split_named_date("позвонить 40 марта"), std::nullopt);
}

}  // namespace
}  // namespace kova::core
