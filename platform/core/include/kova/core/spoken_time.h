// Times in commands: clock times in digits or number words («в 9:30», «в семь
// вечера»), clock phrases at the end of a text, relative durations («через 15
// минут», "in an hour", «на час») and the resolution of a due expression into
// an instant.
//
//   const LocalNow now{.utc = current_instant, .offset_seconds = 3 * 3600};
//   std::string lower = to_lower(text);
//   if (auto split = split_relative_duration(text, lower)) {
//     auto due = resolve_routing_time(split->due, now);  // none when it cannot be placed
//   }
//
// Everything here is text and calendar arithmetic: no clock of its own (the
// caller passes LocalNow) and no failure other than an empty result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/contracts/timestamp.h"

namespace kova::core {

// The caller's current time: the instant in UTC and the user's offset from
// UTC in seconds (east positive). Local wall time is UTC plus the offset.
struct LocalNow {
  contracts::Timestamp utc;
  std::int32_t offset_seconds = 0;
  friend bool operator==(const LocalNow&, const LocalNow&) = default;
};

// A local clock time: hour 0..23, minute 0..59.
struct ClockTime {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  friend bool operator==(const ClockTime&, const ClockTime&) = default;
};

// A due expression cut from a command, resolved against LocalNow by
// resolve_routing_time. The alternatives are in tag order 0..6.
struct DuePhrase {
  // That many seconds after now.
  struct AfterSeconds {
    std::int64_t seconds = 0;
    friend bool operator==(const AfterSeconds&, const AfterSeconds&) = default;
  };
  // The local date moved by whole months (day of month clamped to the target
  // month), then that many days of 86400 seconds.
  struct CalendarOffset {
    std::int32_t months = 0;
    std::uint32_t days = 0;
    friend bool operator==(const CalendarOffset&, const CalendarOffset&) = default;
  };
  // The next occurrence of the local clock time (today when still ahead,
  // else tomorrow).
  struct NextClock {
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    friend bool operator==(const NextClock&, const NextClock&) = default;
  };
  // The local clock time, that many local dates after today.
  struct DaysAhead {
    std::int64_t days = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    friend bool operator==(const DaysAhead&, const DaysAhead&) = default;
  };
  // The local clock time on a local date.
  struct OnDate {
    contracts::CivilDate date;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    friend bool operator==(const OnDate&, const OnDate&) = default;
  };
  // The local clock time on the next such weekday (0 Monday .. 6 Sunday),
  // one to seven days ahead: today's weekday means a week ahead.
  struct NextWeekday {
    std::uint8_t weekday = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    friend bool operator==(const NextWeekday&, const NextWeekday&) = default;
  };
  // The local clock time on the next date with that month (1..12) and day
  // of the month, today or later (next_month_day).
  struct NextMonthDay {
    std::uint8_t month = 1;
    std::uint8_t day = 1;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    friend bool operator==(const NextMonthDay&, const NextMonthDay&) = default;
  };

  std::variant<AfterSeconds, CalendarOffset, NextClock, DaysAhead, OnDate, NextWeekday,
               NextMonthDay>
      v;
  friend bool operator==(const DuePhrase&, const DuePhrase&) = default;
};

// A clock phrase found at the end of a text.
struct ClockMatch {
  // The end of the searched text from the marker's first character (its
  // leading blank) on; a view into the searched text.
  std::string_view tail;
  ClockTime time;
  friend bool operator==(const ClockMatch&, const ClockMatch&) = default;
};

// A title and the due expression cut from the same text. The title is taken
// from the user's text (its capitals kept) and may be empty.
struct TitledDue {
  std::string title;
  DuePhrase due;
  friend bool operator==(const TitledDue&, const TitledDue&) = default;
};

// The text as a clock time: "9:30", "9.30", "9 : 30", "+9:5" (9:05), or words
// («семь тридцать», «семь вечера» 19:00, «двадцать два тридцать», «7 часов 30
// минут», "nine"); trailing "!", "." and "?" are ignored. A separator decides
// alone ("7:30 вечера" is none); durations without hours («30 минут»), out of
// range values and unknown words give none.
[[nodiscard]] std::optional<ClockTime> parse_clock_time(std::string_view text);

// The whole text as a duration: a clock duration (AfterSeconds) when it
// reads as one, else a calendar duration (CalendarOffset), else none.
[[nodiscard]] std::optional<DuePhrase> parse_duration_due(std::string_view text);
// parse_duration_due of a text whose lower-case copy (to_lower) is `lower`.
[[nodiscard]] std::optional<DuePhrase> parse_lower_duration_due(std::string_view lower);

// The clock phrases that end the lower-case text `lower`: for each marker
// " в ", " на ", " at ", " в", " на", " at" its last occurrence, when the rest
// after it, trimmed, is a clock time. Ordered by tail length, longest first,
// equal tails in marker order. The caller takes the first and cuts its tail.
[[nodiscard]] std::vector<ClockMatch> clock_matches(std::string_view lower);

// A relative duration in the text: leading («через 15 минут позвонить»,
// "in 5 minutes", «на час») or after the title («позвонить через 15 минут.»),
// introduced by «через», "in" or «на» (never a clock time after «на», except
// «час»). `lower` is to_lower(text). Gives an AfterSeconds or CalendarOffset
// due and the title (possibly empty), or none.
[[nodiscard]] std::optional<TitledDue> split_relative_duration(std::string_view text,
                                                               std::string_view lower);

// From byte `pos` of the text on (trimmed): the longest run of leading words
// (at most twelve) that is a duration (clock duration first, then calendar
// duration) and is followed by a non-empty title («15 минут позвонить маме»,
// «час и двадцать минут позвонить»). None when no such split exists or `pos`
// is not a character boundary.
[[nodiscard]] std::optional<TitledDue> split_leading_duration(std::string_view text,
                                                              std::size_t pos);

// The first date on or after `today` with that month and day of the month:
// this year's, else the next year's that has it (29 February: the next leap
// year's). None for a day no month of that number has, and past the
// calendar's range.
[[nodiscard]] std::optional<contracts::CivilDate> next_month_day(unsigned month, unsigned day,
                                                                 contracts::CivilDate today);

// The instant a due expression names, in UTC with the caller's offset kept
// (daylight-saving changes up to the due are not applied). None for negative
// durations, clock fields out of range, and any date or instant outside the
// calendar range.
[[nodiscard]] std::optional<contracts::OffsetDateTime> resolve_routing_time(const DuePhrase& due,
                                                                            LocalNow now);

}  // namespace kova::core
