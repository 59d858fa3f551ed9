/*
 * Checks calendar dates, UTC instants with leap-second marks, the text writers and the RFC 3339
 * readers against each other. Dates and instants are first tested as numbers, then written in each
 * form, then read back, so the reader tables can state their results as formatted text. `describe`
 * turns a reader's answer into one string, which lets accepted and refused inputs share a table
 * and a single comparison. The last tests compare the one-step path for the writer's own layouts
 * with the general step-by-step path. Instants stay within `kMinYear` to `kMaxYear`, and the edges
 * of that range recur throughout.
 */
#include "kova/contracts/timestamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/wall_clock.h"

namespace kova::contracts {
namespace timestamp_test {

using E = TimeParseError;

constexpr std::int64_t kSecondsPerDay = 86'400;
// A nanosecond field at or above this value marks a leap second. 1'500'000'000 means half a second
// into second 60, while the seconds field still names second 59.
constexpr std::uint32_t kLeap = Timestamp::kNanosPerSecond;

// A bad input is reported and then replaced by a default instant, so building a table never
// dereferences an empty optional. EXPECT is used because ASSERT cannot appear in a function that
// returns a value.
Timestamp at(std::int64_t seconds, std::uint32_t nanos = 0) {
  const std::optional<Timestamp> t = Timestamp::from_parts(seconds, nanos);
  EXPECT_TRUE(t.has_value()) << seconds << " s " << nanos << " ns";
  return t.value_or(Timestamp{});
}

// Seconds from the epoch to midnight UTC of the date: 2000-03-01 is day 11'017, which gives
// 951'868'800. `value()` throws if a test names a date that does not exist.
std::int64_t first_second_of(std::int64_t year, std::int64_t month, std::int64_t day) {
  return CivilDate::from_ymd(year, month, day).value().days_since_epoch() * kSecondsPerDay;
}

// The reader's answer as "<automatic form> <offset seconds>" or "error <message>".
template <typename Result>
std::string describe(const Result& result) {
  // The error branch must come first, since `result->` is valid only on success. For 12:30 at
  // +03:00 the string is "2025-03-01T09:30:00Z 10800": the instant in UTC, then the offset as it
  // was read.
  if (!result) return "error " + std::string(message(result.error()));
  return format_timestamp(result->utc, TimestampForm::Automatic) + " " +
         std::to_string(result->offset_seconds);
}

// Must build the same prefix as `describe`, because the refusal tables compare the two strings
// directly.
std::string error_text(E error) {
  return "error " + std::string(message(error));
}

// ---------------------------------------------------------------- calendar

TEST(TimestampCivilDateTest, KnownDaysAndRoundTrip) {
  struct Case {
    std::int64_t year, month, day, days;
  };
  // The calendar has a year 0: 0000-01-01 is day -719'528, and the day before it is -0001-12-31 at
  // -719'529. The two dates around the end of February 2000 are one day apart, which fixes the
  // leap day.
  const Case cases[] = {
      {1970, 1, 1, 0},      {1969, 12, 31, -1},  {2000, 3, 1, 11'017},   {2000, 2, 29, 11'016},
      {2025, 3, 1, 20'148}, {0, 1, 1, -719'528}, {-1, 12, 31, -719'529}, {1600, 2, 29, -135'081},
  };
  for (const Case& c : cases) {
    const auto date = CivilDate::from_ymd(c.year, c.month, c.day);
    ASSERT_TRUE(date) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(date->days_since_epoch(), c.days) << c.year;
    const auto back = CivilDate::from_days_since_epoch(c.days);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *date);
  }
  // A default date is the epoch day. The comparison with an optional also fails if `from_ymd`
  // returns nothing.
  EXPECT_EQ(CivilDate{}, CivilDate::from_ymd(1970, 1, 1));

  // Every day of two 400-year cycles on each side of the epoch follows its predecessor.
  auto previous = CivilDate::from_days_since_epoch(-292'195).value();
  // A 400-year cycle has 146'097 days, so two cycles are 292'194. `previous` starts one day
  // earlier, at -292'195, to give the first step a predecessor. Both conversions are exercised on
  // each of the 584'389 days.
  for (std::int64_t days = -292'194; days <= 292'194; ++days) {
    const CivilDate date = CivilDate::from_days_since_epoch(days).value();
    ASSERT_EQ(date.days_since_epoch(), days);
    // Exactly these three steps are allowed between neighbours: a later day in the same month, the
    // first of the next month, or 1 January after 31 December. `next_month` does not look at the
    // length of the month just left; which dates exist is pinned by the next test.
    const bool next_day = date.year() == previous.year() && date.month() == previous.month() &&
                          date.day() == previous.day() + 1;
    const bool next_month =
        date.year() == previous.year() && date.month() == previous.month() + 1 && date.day() == 1;
    const bool next_year = date.year() == previous.year() + 1 && date.month() == 1 &&
                           previous.month() == 12 && date.day() == 1 && previous.day() == 31;
    // ASSERT stops at the first broken step. A single shift in the calendar could otherwise repeat
    // the failure for hundreds of thousands of days.
    ASSERT_TRUE(next_day || next_month || next_year) << format_date(date);
    ASSERT_EQ(CivilDate::from_ymd(date.year(), date.month(), date.day()), date);
    previous = date;
  }
}

TEST(TimestampCivilDateTest, FromYmdRefusesMissingDatesAndYearsOutOfRange) {
  struct Case {
    std::int64_t year, month, day;
    bool exists;
  };
  // 2000 is a leap year and 1900 is not, because a century year needs divisibility by 400. Month
  // and day 0 are refused like 13 and 32, and the largest 64-bit year must be refused without
  // being narrowed into range.
  const Case cases[] = {
      {2024, 2, 29, true},           {2023, 2, 29, false},
      {2000, 2, 29, true},           {1900, 2, 29, false},
      {2025, 4, 30, true},           {2025, 4, 31, false},
      {2025, 2, 30, false},          {2025, 0, 1, false},
      {2025, 13, 1, false},          {2025, 1, 0, false},
      {2025, 12, 32, false},         {kMinYear, 1, 1, true},
      {kMinYear - 1, 12, 31, false}, {kMaxYear, 12, 31, true},
      {kMaxYear + 1, 1, 1, false},   {std::numeric_limits<std::int64_t>::max(), 1, 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CivilDate::from_ymd(c.year, c.month, c.day).has_value(), c.exists)
        << c.year << "-" << c.month << "-" << c.day;
  }
  // The two range ends are taken from `from_ymd`, so both constructors must agree on the same
  // limits: one day outside either end is refused.
  const std::int64_t first = CivilDate::from_ymd(kMinYear, 1, 1)->days_since_epoch();
  const std::int64_t last = CivilDate::from_ymd(kMaxYear, 12, 31)->days_since_epoch();
  EXPECT_TRUE(CivilDate::from_days_since_epoch(first));
  EXPECT_FALSE(CivilDate::from_days_since_epoch(first - 1));
  EXPECT_TRUE(CivilDate::from_days_since_epoch(last));
  EXPECT_FALSE(CivilDate::from_days_since_epoch(last + 1));
  // The extreme day counts catch arithmetic done before the range check, since adding even a small
  // shift to them overflows.
  EXPECT_FALSE(CivilDate::from_days_since_epoch(std::numeric_limits<std::int64_t>::max()));
  EXPECT_FALSE(CivilDate::from_days_since_epoch(std::numeric_limits<std::int64_t>::min()));
}

TEST(TimestampCivilDateTest, FormatDate) {
  struct Case {
    std::int64_t year, month, day;
    std::string_view text;
  };
  // Years 0 to 9999 are written with four digits and no sign. Larger years get a plus, and
  // negative ones a minus with at least four digits, so year -1 becomes "-0001".
  const Case cases[] = {
      {2025, 3, 1, "2025-03-01"},          {0, 1, 1, "0000-01-01"},
      {9999, 12, 31, "9999-12-31"},        {-1, 12, 31, "-0001-12-31"},
      {10000, 1, 1, "+10000-01-01"},       {kMinYear, 1, 1, "-262143-01-01"},
      {kMaxYear, 12, 31, "+262142-12-31"},
  };
  for (const Case& c : cases) {
    const CivilDate date = CivilDate::from_ymd(c.year, c.month, c.day).value();
    EXPECT_EQ(format_date(date), c.text);
    // The prefix shows that `append_date` extends the string and does not replace what the caller
    // already put there.
    std::string out = "day ";
    append_date(out, date);
    EXPECT_EQ(out, "day " + std::string(c.text));
  }
}

// ---------------------------------------------------------------- Timestamp

TEST(TimestampTest, FromPartsRangeAndLeapMark) {
  // `after_last` is an exclusive bound: the first second of the final day plus one whole day. The
  // last accepted second is therefore `after_last - 1`, with up to 999'999'999 nanoseconds.
  const std::int64_t first = first_second_of(kMinYear, 1, 1);
  const std::int64_t after_last = first_second_of(kMaxYear, 12, 31) + kSecondsPerDay;
  struct Case {
    std::int64_t seconds;
    std::uint32_t nanos;
    bool accepted;
  };
  // A leap mark needs a second whose value modulo 60 is 59, with the modulo rounded down. For -61
  // the C++ remainder is -1, which must count as 59, so the mark is accepted there and refused at
  // -2.
  const Case cases[] = {
      {0, 0, true},
      {0, 999'999'999, true},
      {59, kLeap, true},  // leap mark on the last second of a minute
      {59, 1'999'999'999, true},
      {59, 2'000'000'000, false},  // 2e9 and more never
      {0, kLeap, false},           // leap mark on a second that is not :59
      {58, kLeap, false},
      {1'483'228'799, kLeap, true},  // 2016-12-31T23:59:59
      {1'483'228'800, kLeap, false},
      {-1, kLeap, true},  // 1969-12-31T23:59:59, mod 60 == 59
      {-2, kLeap, false},
      {-61, kLeap, true},
      {first, 0, true},
      {first - 1, 999'999'999, false},
      {after_last - 1, 999'999'999, true},
      {after_last, 0, false},
      {std::numeric_limits<std::int64_t>::max(), 0, false},
      {std::numeric_limits<std::int64_t>::min(), 0, false},
  };
  for (const Case& c : cases) {
    const auto t = Timestamp::from_parts(c.seconds, c.nanos);
    EXPECT_EQ(t.has_value(), c.accepted) << c.seconds << " s " << c.nanos << " ns";
    if (t) {
      EXPECT_EQ(t->seconds(), c.seconds);
      EXPECT_EQ(t->nanos(), c.nanos);
      // On an accepted instant the mark follows from the nanosecond field alone, so no separate
      // flag has to be kept in step with it.
      EXPECT_EQ(t->is_leap_second(), c.nanos >= kLeap);
    }
  }
}

TEST(TimestampTest, MillisTruncationAndUtcDate) {
  struct Case {
    std::int64_t millis;
    std::int64_t seconds;
    std::uint32_t nanos;
  };
  // Negative milliseconds round down, because the nanosecond field is unsigned and counts forward
  // from the second. -1001 becomes second -2 plus 999 ms; C++ division, which cuts toward zero,
  // would give second -1 and a negative rest.
  const Case cases[] = {
      {0, 0, 0},
      {1'740'821'400'120, 1'740'821'400, 120'000'000},
      {-1, -1, 999'000'000},
      {-1000, -1, 0},
      {-1001, -2, 999'000'000},
  };
  for (const Case& c : cases) {
    const auto t = Timestamp::from_unix_millis(c.millis);
    ASSERT_TRUE(t) << c.millis;
    EXPECT_EQ(t->seconds(), c.seconds) << c.millis;
    EXPECT_EQ(t->nanos(), c.nanos) << c.millis;
    EXPECT_TRUE(t->is_whole_millisecond());
  }
  // The 64-bit extremes in milliseconds lie hundreds of millions of years from the epoch, far
  // outside the year range, so both must be refused.
  EXPECT_FALSE(Timestamp::from_unix_millis(std::numeric_limits<std::int64_t>::max()));
  EXPECT_FALSE(Timestamp::from_unix_millis(std::numeric_limits<std::int64_t>::min()));
  EXPECT_EQ(
      format_timestamp(*Timestamp::from_unix_millis(1'740'821'400'120), TimestampForm::Automatic),
      "2025-03-01T09:30:00.120Z");

  // Truncation drops the digits below a millisecond and never rounds. Rounding 999'999'999 up
  // would carry into the next second, whereas here the second stays 1 and the rest becomes
  // 999'000'000.
  const Timestamp odd = at(1, 999'999'999);
  EXPECT_FALSE(odd.is_whole_millisecond());
  EXPECT_EQ(odd.truncated_to_millis(), at(1, 999'000'000));
  // A leap-second instant keeps its leap mark.
  const Timestamp leap = at(1'483'228'799, 1'500'999'999).truncated_to_millis();
  EXPECT_EQ(leap.nanos(), 1'500'000'000U);
  EXPECT_TRUE(leap.is_leap_second());
  EXPECT_EQ(at(59, kLeap).truncated_to_millis(), at(59, kLeap));

  // The date rounds down as well: second -1 belongs to 1969-12-31, not to the epoch day. A leap
  // second stays on the day it ends, so 23:59:60 is still 2016-12-31.
  EXPECT_EQ(format_date(at(0).utc_date()), "1970-01-01");
  EXPECT_EQ(format_date(at(-1).utc_date()), "1969-12-31");
  EXPECT_EQ(format_date(at(1'483'228'799, kLeap).utc_date()), "2016-12-31");
  EXPECT_EQ(format_date(at(first_second_of(kMinYear, 1, 1)).utc_date()), "-262143-01-01");
}

// ---------------------------------------------------------------- writers

TEST(TimestampTest, WallClockNowIsTheSystemClockAtFullPrecision) {
  // Two direct readings of the same clock bracket the call, so the value can be checked without
  // knowing the time. The lambda converts to nanoseconds because `system_clock` may tick in
  // another unit.
  const auto nanos_now = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const std::int64_t before = nanos_now();
  const Timestamp now = wall_clock_now();
  const std::int64_t after = nanos_now();
  // Must hold before the sum below: a leap mark would add a full extra second to it. A clock
  // reading is expected to carry no such mark.
  ASSERT_LT(now.nanos(), Timestamp::kNanosPerSecond);
  const std::int64_t read = now.seconds() * 1'000'000'000 + now.nanos();
  // Equality is allowed because consecutive readings may return the same tick. A value cut to
  // milliseconds would usually fall below `before`, which is how lost precision shows.
  EXPECT_LE(before, read);
  EXPECT_LE(read, after);
}

TEST(TimestampFormatTest, FourForms) {
  struct Case {
    Timestamp instant;
    std::string_view automatic, millis, nanos, offset;
  };
  // The automatic form uses no fraction or 3, 6 or 9 digits, the shortest group that loses
  // nothing: 999'900'000 is written ".999900", not ".9999". Millis always has three digits and
  // cuts the rest, so 1'000 ns appears as ".000". Offset follows the automatic digits but ends in
  // "+00:00" instead of "Z".
  const Case cases[] = {
      {at(1, 500'000'000), "1970-01-01T00:00:01.500Z", "1970-01-01T00:00:01.500Z",
       "1970-01-01T00:00:01.500000000Z", "1970-01-01T00:00:01.500+00:00"},
      {at(1, 1'000), "1970-01-01T00:00:01.000001Z", "1970-01-01T00:00:01.000Z",
       "1970-01-01T00:00:01.000001000Z", "1970-01-01T00:00:01.000001+00:00"},
      {at(1, 999'900'000), "1970-01-01T00:00:01.999900Z", "1970-01-01T00:00:01.999Z",
       "1970-01-01T00:00:01.999900000Z", "1970-01-01T00:00:01.999900+00:00"},
      {at(1), "1970-01-01T00:00:01Z", "1970-01-01T00:00:01.000Z", "1970-01-01T00:00:01.000000000Z",
       "1970-01-01T00:00:01+00:00"},
      {at(1'740'821'400, 120'000'000), "2025-03-01T09:30:00.120Z", "2025-03-01T09:30:00.120Z",
       "2025-03-01T09:30:00.120000000Z", "2025-03-01T09:30:00.120+00:00"},
      {at(1, 1), "1970-01-01T00:00:01.000000001Z", "1970-01-01T00:00:01.000Z",
       "1970-01-01T00:00:01.000000001Z", "1970-01-01T00:00:01.000000001+00:00"},
      {at(-1, 999'999'999), "1969-12-31T23:59:59.999999999Z", "1969-12-31T23:59:59.999Z",
       "1969-12-31T23:59:59.999999999Z", "1969-12-31T23:59:59.999999999+00:00"},
      // Leap seconds: second 60, the fraction from nanos - 1e9.
      {at(1'483'228'799, kLeap), "2016-12-31T23:59:60Z", "2016-12-31T23:59:60.000Z",
       "2016-12-31T23:59:60.000000000Z", "2016-12-31T23:59:60+00:00"},
      {at(1'483'228'799, 1'500'000'000), "2016-12-31T23:59:60.500Z", "2016-12-31T23:59:60.500Z",
       "2016-12-31T23:59:60.500000000Z", "2016-12-31T23:59:60.500+00:00"},
      {at(first_second_of(0, 1, 1)), "0000-01-01T00:00:00Z", "0000-01-01T00:00:00.000Z",
       "0000-01-01T00:00:00.000000000Z", "0000-01-01T00:00:00+00:00"},
      {at(first_second_of(-1, 1, 1)), "-0001-01-01T00:00:00Z", "-0001-01-01T00:00:00.000Z",
       "-0001-01-01T00:00:00.000000000Z", "-0001-01-01T00:00:00+00:00"},
      {at(first_second_of(10000, 1, 1)), "+10000-01-01T00:00:00Z", "+10000-01-01T00:00:00.000Z",
       "+10000-01-01T00:00:00.000000000Z", "+10000-01-01T00:00:00+00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_timestamp(c.instant, TimestampForm::Automatic), c.automatic);
    EXPECT_EQ(format_timestamp(c.instant, TimestampForm::Millis), c.millis);
    EXPECT_EQ(format_timestamp(c.instant, TimestampForm::Nanos), c.nanos);
    EXPECT_EQ(format_timestamp(c.instant, TimestampForm::Offset), c.offset);
    // `format_utc_rfc3339` must give the same text as the Offset form, so both are compared with
    // one column.
    EXPECT_EQ(format_utc_rfc3339(c.instant), c.offset);
    // As with dates, the append variant must keep the text already in the string.
    std::string out = "at ";
    append_timestamp(out, c.instant, TimestampForm::Millis);
    EXPECT_EQ(out, "at " + std::string(c.millis));
  }
}

TEST(TimestampFormatTest, YearsAndRangeLimitsRoundTrip) {
  // Written in the automatic form and read back to the same instant.
  const std::string_view texts[] = {
      "0000-01-01T00:00:00Z",        "9999-12-31T23:59:59.999999999Z",
      "-0001-12-31T23:59:59Z",       "+10000-01-01T00:00:00Z",
      "-262143-01-01T00:00:00Z",     "+262142-12-31T23:59:59.999999999Z",
      "2016-12-31T23:59:60Z",        "2016-12-31T23:59:60.500Z",
      "1969-12-31T23:59:59.000001Z",
  };
  for (std::string_view text : texts) {
    const auto read = parse_rfc3339_timestamp(text);
    // The streamed message is evaluated only when the assertion fails, so `read.error()` is never
    // touched on a successful reading.
    ASSERT_TRUE(read) << text << ": " << message(read.error());
    EXPECT_EQ(read->offset_seconds, 0);
    EXPECT_EQ(format_timestamp(read->utc, TimestampForm::Automatic), text);
  }
}

// The reader tables compare errors through these texts, so two errors sharing a text would look
// the same there. Pinning distinct strings here keeps those tables meaningful.
TEST(TimestampFormatTest, Messages) {
  EXPECT_EQ(message(E::OutOfRange), "input is out of range");
  EXPECT_EQ(message(E::Impossible), "no possible date and time matching input");
  EXPECT_EQ(message(E::NotEnough), "input is not enough for unique date and time");
  EXPECT_EQ(message(E::Invalid), "input contains invalid characters");
  EXPECT_EQ(message(E::TooShort), "premature end of input");
  EXPECT_EQ(message(E::TooLong), "trailing input");
  EXPECT_EQ(message(E::BadFormat), "bad or unsupported format string");
}

// ---------------------------------------------------------------- readers

struct ReadCase {
  // `text` can be a view because the tables fill it from string literals. `expected` owns its
  // string, since `error_text` returns a temporary that a view would outlive.
  std::string_view text;
  std::string expected;  // describe(): "<automatic UTC form> <offset>" or "error <message>"
};

// The relaxed reader allows white space around most fields and single-digit months, days, hours
// and seconds, but a year is not completed: "25" means year 25. Local time minus offset gives UTC,
// so 08:59 on 2 March at +23:29 is 09:30 on 1 March, with 84'540 seconds kept as the offset.
TEST(TimestampParseRelaxedTest, Accepts) {
  // Digits after the ninth in a fraction are dropped, not rounded. A year longer than four digits
  // needs a sign, so "+002025" is read as 2025. Second 60 is accepted at any minute because
  // offsets are whole minutes, which leaves the UTC second at 59 with the leap mark.
  const ReadCase cases[] = {
      {"2025-03-01T09:30:00Z", "2025-03-01T09:30:00Z 0"},
      {"2025-03-01 09:30:00Z", "2025-03-01T09:30:00Z 0"},
      {"2025-03-01  09:30:00Z", "2025-03-01T09:30:00Z 0"},  // the hour may follow white space
      {"2025-03-01t09:30:00z", "2025-03-01T09:30:00Z 0"},
      {"2025-03-01T09:30:00UTC", "2025-03-01T09:30:00Z 0"},
      {"2025-03-01T09:30:00 utc", "2025-03-01T09:30:00Z 0"},
      {"2025-03-01T09:30:00uTc  ", "2025-03-01T09:30:00Z 0"},
      {"2025-03-01T09:30:00+00:00", "2025-03-01T09:30:00Z 0"},
      {"2025-03-01T12:30:00+03:00", "2025-03-01T09:30:00Z 10800"},
      {"2025-03-01T12:30:00+0300", "2025-03-01T09:30:00Z 10800"},
      {"2025-03-01T12:30:00 +03 : 00", "2025-03-01T09:30:00Z 10800"},
      {"2025-03-01T12:30:00+03::\t:00", "2025-03-01T09:30:00Z 10800"},
      {"2025-03-01T06:30:00-03:00", "2025-03-01T09:30:00Z -10800"},
      {"2025-03-01T06:30:00\u221203:00", "2025-03-01T09:30:00Z -10800"},
      {"2025-03-01T15:00:00+05:30", "2025-03-01T09:30:00Z 19800"},
      {"2025-03-02T08:59:00+23:29", "2025-03-01T09:30:00Z 84540"},
      {"  2025-03-01T09:30:00Z \n", "2025-03-01T09:30:00Z 0"},
      {"\u30002025-03-01T09:30:00\u00a0Z\u2029", "2025-03-01T09:30:00Z 0"},
      {"2025 -\t03 - 01T 09 : 30 :\n00 Z", "2025-03-01T09:30:00Z 0"},
      {"2025-3-1T9:30:0Z", "2025-03-01T09:30:00Z 0"},
      {"25-3-1T9:3:0Z", "0025-03-01T09:03:00Z 0"},
      {"+2025-03-01T09:30:00Z", "2025-03-01T09:30:00Z 0"},
      {"+002025-03-01T09:30:00Z", "2025-03-01T09:30:00Z 0"},
      {"2025-03-01T09:30:00.5Z", "2025-03-01T09:30:00.500Z 0"},
      {"2025-03-01T09:30:00.000001Z", "2025-03-01T09:30:00.000001Z 0"},
      {"2025-03-01T09:30:00.123456789123Z", "2025-03-01T09:30:00.123456789Z 0"},
      {"2025-03-01T09:30:00.000 Z", "2025-03-01T09:30:00Z 0"},
      {"2025-03-01T09:30:00.123456789+00:00", "2025-03-01T09:30:00.123456789Z 0"},
      {"2025-03-01T09:30:00.1234567891+00:00", "2025-03-01T09:30:00.123456789Z 0"},
      {"2025-03-01T09:30:60.25+00:00", "2025-03-01T09:30:60.250Z 0"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z 0"},
      {"2000-02-29T00:00:00Z", "2000-02-29T00:00:00Z 0"},
      // Leap seconds, also under an offset and at any local hour and minute.
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60Z 0"},
      {"2016-12-31T23:59:60.5Z", "2016-12-31T23:59:60.500Z 0"},
      {"2017-01-01T00:59:60+01:00", "2016-12-31T23:59:60Z 3600"},
      {"2025-03-01T09:30:60Z", "2025-03-01T09:30:60Z 0"},
      // The range limits, also reached through an offset.
      {"-262143-01-01T00:00:00Z", "-262143-01-01T00:00:00Z 0"},
      {"+262142-12-31T23:59:59.999999999Z", "+262142-12-31T23:59:59.999999999Z 0"},
      {"-262143-01-01T00:00:00-00:01", "-262143-01-01T00:01:00Z -60"},
      {"+262142-12-31T23:59:59+00:01", "+262142-12-31T23:58:59Z 60"},
  };
  for (const ReadCase& c : cases) {
    EXPECT_EQ(describe(parse_rfc3339_timestamp(c.text)), c.expected) << "text: " << c.text;
  }
}

// TooShort means the text ended where more was needed, Invalid that a wrong character stood there,
// and TooLong that a complete reading left something over. A field's range is checked as it is
// read, so "2025-13-01Tnonsense" is out of range before the bad time is seen.
TEST(TimestampParseRelaxedTest, Refuses) {
  // Offsets are less forgiving than times: "+3:00" is invalid although an hour of "9" is accepted.
  // "+03:000" takes two minute digits and leaves a 0 as trailing input. A year too large for any
  // integer type must report OutOfRange rather than wrap. The range also applies after the offset:
  // the first instant at +00:01 falls one minute before the limit.
  const ReadCase cases[] = {
      // premature end of input
      {"", error_text(E::TooShort)},
      {"   ", error_text(E::TooShort)},
      {"2025", error_text(E::TooShort)},
      {"-", error_text(E::TooShort)},
      {"2025-03-01", error_text(E::TooShort)},
      {"2025-03-01T09:30", error_text(E::TooShort)},
      {"2025-03-01T09:30:00", error_text(E::TooShort)},
      {"2025-03-01T09:30:00  ", error_text(E::TooShort)},
      {"2025-03-01T09:30:00.", error_text(E::TooShort)},
      {"2025-03-01T09:30:00+", error_text(E::TooShort)},
      {"2025-03-01T09:30:00\u2212", error_text(E::TooShort)},
      {"2025-03-01T09:30:00+0", error_text(E::TooShort)},
      {"2025-03-01T09:30:00+03", error_text(E::TooShort)},
      {"2025-03-01T09:30:00+03:", error_text(E::TooShort)},
      {"2025-03-01T09:30:00+03:0", error_text(E::TooShort)},
      {"2025-03-01T09:30:00+00:0", error_text(E::TooShort)},
      // input contains invalid characters
      {"2025-03-01T09:30:00.+00:00", error_text(E::Invalid)},
      {"2025-03-01T09:30:00.5+00:00x", error_text(E::TooLong)},
      {"x", error_text(E::Invalid)},
      {"20250-03-01T09:30:00Z", error_text(E::Invalid)},
      {"2025/03/01T09:30:00Z", error_text(E::Invalid)},
      {"2025-03-01_09:30:00Z", error_text(E::Invalid)},
      {"2025-03-01 T09:30:00Z", error_text(E::Invalid)},
      {"2025-03-01T09:30Z", error_text(E::Invalid)},
      {"2025-03-01T09:30:00,5Z", error_text(E::Invalid)},
      {"2025-03-01T09:30:00.xZ", error_text(E::Invalid)},
      {"2025-03-01T09:30:00 .5Z", error_text(E::Invalid)},
      {"2025-03-01T09:30:00GMT", error_text(E::Invalid)},
      {"2025-03-01T09:30:00UT", error_text(E::Invalid)},
      {"2025-03-01T09:30:00+3:00", error_text(E::Invalid)},
      {"2025-03-01T09:30:00+03:0x", error_text(E::Invalid)},
      {"2025-03-01T09:30:00+03-00", error_text(E::Invalid)},
      {"2025-03-01T09:30:00\xE2\x88\x91"
       "03:00",
       error_text(E::Invalid)},
      {"\xEF\xBB\xBF"
       "2025-03-01T09:30:00Z",
       error_text(E::Invalid)},
      // trailing input
      {"2025-03-01T09:30:00Z x", error_text(E::TooLong)},
      {"2025-03-01T09:30:00Zz", error_text(E::TooLong)},
      {"2025-03-01T09:30:00+03:000", error_text(E::TooLong)},
      {"2025-03-01T09:30:00UTC+03:00", error_text(E::TooLong)},
      // input is out of range: fields as read, before later syntax errors
      {"2025-13-01T09:30:00Z", error_text(E::OutOfRange)},
      {"2025-13-01Tnonsense", error_text(E::OutOfRange)},
      {"2025-00-01T09:30:00Z", error_text(E::OutOfRange)},
      {"2025-01-32T09:30:00Z", error_text(E::OutOfRange)},
      {"2025-01-00T09:30:00Z", error_text(E::OutOfRange)},
      {"2025-03-01T24:00:00Z", error_text(E::OutOfRange)},
      {"2025-03-01T09:60:00Z", error_text(E::OutOfRange)},
      {"2025-03-01T09:60", error_text(E::OutOfRange)},
      {"2025-03-01T09:30:61Z", error_text(E::OutOfRange)},
      {"2025-03-01T09:30:00+03:60", error_text(E::OutOfRange)},
      {"2025-03-01T09:30:00+03:99", error_text(E::OutOfRange)},
      {"2025-03-01T09:30:00+24:00", error_text(E::OutOfRange)},
      {"2025-03-01T09:30:00-24:00", error_text(E::OutOfRange)},
      {"2025-03-01T09:30:00+99:00", error_text(E::OutOfRange)},
      {"2023-02-29T00:00:00Z", error_text(E::OutOfRange)},
      {"2025-04-31T00:00:00Z", error_text(E::OutOfRange)},
      {"2025-02-30T00:00:00Z", error_text(E::OutOfRange)},
      {"2025-02-29T00:00:00.5+00:00", error_text(E::OutOfRange)},
      {"+2147483648-01-01T00:00:00Z", error_text(E::OutOfRange)},
      {"+99999999999999999999-01-01T00:00:00Z", error_text(E::OutOfRange)},
      {"-262144-12-31T23:59:59.999999999Z", error_text(E::OutOfRange)},
      {"+262143-01-01T00:00:00Z", error_text(E::OutOfRange)},
      {"-262143-01-01T00:00:00+00:01", error_text(E::OutOfRange)},
      {"+262142-12-31T23:59:59-00:01", error_text(E::OutOfRange)},
  };
  for (const ReadCase& c : cases) {
    EXPECT_EQ(describe(parse_rfc3339_timestamp(c.text)), c.expected) << "text: " << c.text;
  }
}

// The strict reader needs full-width fields, an unsigned four-digit year, a colon in the offset
// and no extra white space. It still takes lower-case "t" and "z", a space between date and time,
// the U+2212 minus and long fractions, which are cut to nine digits.
TEST(TimestampParseStrictTest, AcceptsAndRefuses) {
  // Trailing white space is leftover input here, so "Z " is TooLong, while the relaxed reader
  // skips it. Range errors still come before trailing input: "-24:00x" reports the offset, not the
  // x.
  const ReadCase cases[] = {
      {"2025-01-02T03:04:05+03:00", "2025-01-02T00:04:05Z 10800"},
      {"2025-03-01t09:30:00.000z", "2025-03-01T09:30:00Z 0"},
      {"2025-03-01 09:30:00Z", "2025-03-01T09:30:00Z 0"},
      {"2025-03-01T09:30:00.123456789123Z", "2025-03-01T09:30:00.123456789Z 0"},
      {"2025-03-01T04:00:00\u221205:30", "2025-03-01T09:30:00Z -19800"},
      {"2025-03-01T04:00:00-05:30", "2025-03-01T09:30:00Z -19800"},
      {"2025-03-02T09:29:00+23:59", "2025-03-01T09:30:00Z 86340"},
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60Z 0"},
      {"2017-01-01T00:59:60.25+01:00", "2016-12-31T23:59:60.250Z 3600"},
      {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z 0"},
      // refused
      {"2025-01-02T03:04:05+0300", error_text(E::Invalid)},
      {"2025-1-02T03:04:05Z", error_text(E::Invalid)},
      {"2025-01-2T03:04:05Z", error_text(E::Invalid)},
      {"2025-01-02T3:04:05Z", error_text(E::Invalid)},
      {"2025-01-02T03:04:5Z", error_text(E::Invalid)},
      {"25-01-02T03:04:05Z", error_text(E::Invalid)},
      {"+2025-01-02T03:04:05Z", error_text(E::Invalid)},
      {" 2025-01-02T03:04:05Z", error_text(E::Invalid)},
      {"2025-01-02T03:04:05 Z", error_text(E::Invalid)},
      {"2025-01-02T03:04:05Z ", error_text(E::TooLong)},
      {"2025-01-02T03:04:05+03:00x", error_text(E::TooLong)},
      {"2025-01-02T03:04:05UTC", error_text(E::Invalid)},
      {"2025-01-02T03:04:05+03 :00", error_text(E::Invalid)},
      {"2025-01-02_03:04:05Z", error_text(E::Invalid)},
      {"", error_text(E::TooShort)},
      {"202", error_text(E::TooShort)},
      {"2025-01-02", error_text(E::TooShort)},
      {"2025-01-02T03:04", error_text(E::TooShort)},
      {"2025-01-02T03:04:0", error_text(E::TooShort)},
      {"2025-01-02T03:04:05", error_text(E::TooShort)},
      {"2025-01-02T03:04:05.", error_text(E::TooShort)},
      {"2025-01-02T03:04:05+03", error_text(E::TooShort)},
      {"2025-01-02T03:04:05+03:0", error_text(E::TooShort)},
      {"2025-13-02T03:04:05Z", error_text(E::OutOfRange)},
      {"2025-02-30T03:04:05Z", error_text(E::OutOfRange)},
      {"2025-01-02T24:04:05Z", error_text(E::OutOfRange)},
      {"2025-01-02T03:60:05Z", error_text(E::OutOfRange)},
      {"2025-01-02T03:04:61Z", error_text(E::OutOfRange)},
      {"2025-01-02T03:04:05+03:60", error_text(E::OutOfRange)},
      {"2025-01-02T03:04:05+24:00", error_text(E::OutOfRange)},
      {"2025-01-02T03:04:05-24:00x", error_text(E::OutOfRange)},
  };
  for (const ReadCase& c : cases) {
    EXPECT_EQ(describe(parse_rfc3339_strict(c.text)), c.expected) << "text: " << c.text;
  }
}

// A date must fill the whole text apart from white space, so even a lone "T" after it is trailing
// input. The day takes at most two digits, which makes "2025-03-011" too long rather than out of
// range.
TEST(TimestampParseDateRelaxedTest, AcceptsAndRefuses) {
  struct Case {
    std::string_view text;
    std::string expected;  // the date or "error <message>"
  };
  const Case cases[] = {
      {"2025-03-01", "2025-03-01"},
      {"2025-3-1", "2025-03-01"},
      {" 2025 - 03 -\t1 \n", "2025-03-01"},
      {"\u30002025-03-01\u3000", "2025-03-01"},
      {"0-1-1", "0000-01-01"},
      {"-0001-12-31", "-0001-12-31"},
      {"+10000-01-01", "+10000-01-01"},
      {"2024-02-29", "2024-02-29"},
      {"-262143-01-01", "-262143-01-01"},
      {"+262142-12-31", "+262142-12-31"},
      {"", error_text(E::TooShort)},
      {"2025-03", error_text(E::TooShort)},
      {"2025-03-", error_text(E::TooShort)},
      {"2025/03/01", error_text(E::Invalid)},
      {"20250-03-01", error_text(E::Invalid)},
      {"2025-03-01T", error_text(E::TooLong)},
      {"2025-03-01T09:30:00Z", error_text(E::TooLong)},
      {"2025-03-011", error_text(E::TooLong)},
      {"2025-02-30x", error_text(E::TooLong)},  // trailing input is found first
      {"2025-13-01", error_text(E::OutOfRange)},
      {"2025-01-32", error_text(E::OutOfRange)},
      {"2023-02-29", error_text(E::OutOfRange)},
      {"2025-04-31", error_text(E::OutOfRange)},
      {"-262144-12-31", error_text(E::OutOfRange)},
      {"+262143-01-01", error_text(E::OutOfRange)},
  };
  for (const Case& c : cases) {
    const auto read = parse_date_relaxed(c.text);
    // Both outcomes become one string, as `describe` does for timestamps; a date has no offset to
    // show. `read.error()` is evaluated only in the failing branch.
    const std::string got =
        read ? format_date(*read) : "error " + std::string(message(read.error()));
    EXPECT_EQ(got, c.expected) << "text: " << c.text;
  }
}

// The writer's layouts are read in one step; a white space in front sends
// the same text through the reader's steps, which must agree.
TEST(TimestampParseDateRelaxedTest, TheWrittenLayoutReadsAsTheSteps) {
  // Impossible dates belong in this list as much as real ones, because the one-step path must
  // report the same error as the steps. 2000, 2023, 2024 and 2100 exercise the leap-year rule,
  // including both kinds of century year.
  for (const std::string_view text :
       {"2025-03-01", "0000-01-01", "9999-12-31", "2024-02-29", "2023-02-29", "2100-02-29",
        "2000-02-29", "2025-04-31", "2025-04-30", "2025-00-01", "2025-13-01", "2025-01-00",
        "2025-01-32", "2025-99-99"}) {
    SCOPED_TRACE(text);
    const auto one_step = parse_date_relaxed(text);
    // The space breaks the fixed layout without changing the meaning, since this reader skips
    // white space in front.
    const auto steps = parse_date_relaxed(" " + std::string(text));
    ASSERT_EQ(one_step.has_value(), steps.has_value());
    if (one_step) {
      EXPECT_EQ(*one_step, *steps);
      // The accepted texts are already in the writer's layout, so formatting the date must give
      // back the input exactly.
      EXPECT_EQ(format_date(*one_step), text);
    } else {
      EXPECT_EQ(one_step.error(), steps.error());
    }
  }
}

// `read_written_whole_second` takes only the text the writer would produce for the given form,
// without a fraction. An empty result is not a refusal of the text: lower-case "z" gives nothing
// here, yet the general readers accept it.
TEST(TimestampParseRelaxedTest, AWrittenWholeSecondReadsAsTheSteps) {
  struct Case {
    std::string_view text;
    TimestampForm form;
    bool one_step;  // read_written_whole_second gives an instant
  };
  constexpr auto kAuto = TimestampForm::Automatic;
  constexpr auto kOffset = TimestampForm::Offset;
  // The form decides the ending: "Z" for Automatic, "+00:00" for Offset, and a mismatch gives
  // nothing. Millis never matches, since its text always has a fraction. Second 60 is also left to
  // the steps, although they accept it with a leap mark.
  const Case cases[] = {
      {"2025-03-01T09:30:00Z", kAuto, true},
      {"0000-01-01T00:00:00Z", kAuto, true},
      {"9999-12-31T23:59:59Z", kAuto, true},
      {"2024-02-29T12:00:00Z", kAuto, true},
      {"2025-03-01T09:30:00+00:00", kOffset, true},
      {"1969-12-31T23:59:59+00:00", kOffset, true},
      {"2023-02-29T12:00:00Z", kAuto, false},
      {"2025-04-31T00:00:00Z", kAuto, false},
      {"2025-13-01T00:00:00Z", kAuto, false},
      {"2025-00-01T00:00:00Z", kAuto, false},
      {"2025-01-00T00:00:00Z", kAuto, false},
      {"2025-03-01T24:00:00Z", kAuto, false},
      {"2025-03-01T23:60:00Z", kAuto, false},
      {"2016-12-31T23:59:60Z", kAuto, false},
      {"2025-03-01T09:30:00.5Z", kAuto, false},
      {"2025-03-01T09:30:00z", kAuto, false},
      {"2025-03-01t09:30:00Z", kAuto, false},
      {"2025-03-01T09:30:00+00:00", kAuto, false},
      {"2025-03-01T09:30:00Z", kOffset, false},
      {"2025-03-01T09:30:00Z", TimestampForm::Millis, false},
      {"2025-03-01T09:30:00.000Z", TimestampForm::Millis, false},
      {"2025-03-01T09:30:00Z ", kAuto, false},
      {"2025-3-01T09:30:00Z", kAuto, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Timestamp> one_step = read_written_whole_second(c.text, c.form);
    ASSERT_EQ(one_step.has_value(), c.one_step);
    // Rows without a one-step result stop here, because the general readers may either accept or
    // refuse such a text; their own tables cover that.
    if (!one_step) continue;
    // The leading space forces the relaxed reader through its steps, giving an independent result
    // to compare with.
    const auto steps = parse_rfc3339_timestamp(" " + std::string(c.text));
    ASSERT_TRUE(steps.has_value());
    EXPECT_EQ(*one_step, steps->utc);
    EXPECT_EQ(format_timestamp(*one_step, c.form), c.text);
    // Both readers take such a text in that one step.
    EXPECT_EQ(parse_rfc3339_timestamp(c.text), (OffsetDateTime{*one_step, 0}));
    // The strict reader refuses a leading space, so it cannot be steered onto its steps in the
    // same way. It is compared with the one-step instant directly, and the offset must be 0 for
    // both endings.
    EXPECT_EQ(parse_rfc3339_strict(c.text), (OffsetDateTime{*one_step, 0}));
  }
}

}  // namespace timestamp_test
}  // namespace kova::contracts
