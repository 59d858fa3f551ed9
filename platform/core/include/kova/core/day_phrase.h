// Day and time phrases around a task title: «завтра в 10 позвонить маме»,
// «сдать отчёт во вторник в 15:00», «на послезавтра в 9», «позвонить маме в 9
// сегодня».
//
//   std::string lower = to_lower(text);
//   auto phrase = parse_leading_day_phrase(text, lower);
//   if (!phrase) phrase = parse_trailing_day_phrase(text, lower, clock_matches(lower));
//   if (phrase) resolve_routing_time(phrase->when, now) ...
//
// The readers do not pick a date: they yield a symbolic due (today or
// tomorrow at a time, a number of days ahead, the next weekday), resolved
// later against the local clock. Clock times are read by parse_clock_time.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kova/core/spoken_time.h"

namespace kova::core {

// The symbolic moment of a day phrase. The readers here give NextClock
// (today), DaysAhead (1 or 2 days) and NextWeekday.
using When = DuePhrase;

// A title with the day and time cut from it; the title keeps the user's case.
struct TimePhrase {
  std::string title;
  When when;
  friend bool operator==(const TimePhrase&, const TimePhrase&) = default;
};

// A clock time at the start of a text, after "в ", "на " or "at ".
struct LeadingTime {
  ClockTime time;
  // The rest of the given text after the time, starting with the space that
  // ends it; a view into the given text.
  std::string_view remainder;
  friend bool operator==(const LeadingTime&, const LeadingTime&) = default;
};

// A day and time without a title: «завтра в 10» (DaysAhead 1), «послезавтра
// на 9», «в 10:30» or «на 9» (NextClock). «на час» and anything that is not a
// clock time give none. The text is read in lower case, trimmed.
[[nodiscard]] std::optional<When> parse_due_time(std::string_view text);

// «в 10 30 позвонить» → 10:30 and " позвонить". The longest clock time
// after the marker that is followed by a space wins, however many spaces
// come before that one; a time at the very end of the text is not found.
[[nodiscard]] std::optional<LeadingTime> split_leading_time(std::string_view text);

// Day and time before the title: «завтра в 10 позвонить», «в понедельник в
// 10 созвон», «в 9 позвонить». `lower` is to_lower(utterance). None without a
// non-empty title.
[[nodiscard]] std::optional<TimePhrase> parse_leading_day_phrase(std::string_view utterance,
                                                                 std::string_view lower);

// Title before the day and time: «сдать отчёт во вторник в 15:00», «позвонить
// маме до завтра в 10», «позвонить в 9». `lower` is to_lower(utterance) and
// `matches` clock_matches(lower), which the caller has looked for already.
// None without a trailing clock phrase or a non-empty title.
[[nodiscard]] std::optional<TimePhrase> parse_trailing_day_phrase(
    std::string_view utterance, std::string_view lower, std::span<const ClockMatch> matches);

// A clock time before the day it is on, after the title: «позвонить маме в 9
// сегодня», «созвон в 10:30 завтра». `lower` is to_lower(utterance). None
// when the text does not end with a day word after a trailing clock phrase
// that names no day of its own.
[[nodiscard]] std::optional<TimePhrase> parse_time_then_day(std::string_view utterance,
                                                            std::string_view lower);

}  // namespace kova::core
