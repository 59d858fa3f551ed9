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
// tomorrow at a time, a number of days ahead, the next weekday, the next
// date said with its month's name), resolved later against the local clock.
// Clock times are read by parse_clock_time; dates with a month's name
// («5 января», «5 января 2027 года») by read_named_date.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kova/contracts/timestamp.h"
#include "kova/core/spoken_time.h"

namespace kova::core {

// The symbolic moment of a day phrase. The readers here give NextClock
// (today), DaysAhead (1 or 2 days), NextWeekday, and for a date with its
// month's name NextMonthDay (no year said) or OnDate.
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

// A date said with its month's name in the genitive: a day number, "-го"
// after it or not, the month («января»; «янв» or «янв.», three letters or
// more of one month's name), and a year of four digits, «года» or «г.»
// after it or not. The date exists: in its year, or without one in some year.
struct NamedDate {
  std::uint8_t day = 1;
  std::uint8_t month = 1;  // 1 January
  std::optional<std::int32_t> year;
  friend bool operator==(const NamedDate&, const NamedDate&) = default;
};

// A named date found in a lower-case text, from byte `start` to byte `end`.
struct NamedDateAt {
  NamedDate date;
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const NamedDateAt&, const NamedDateAt&) = default;
};

// The named date that opens `lower` and ends at its end or at white space.
[[nodiscard]] std::optional<NamedDateAt> read_named_date(std::string_view lower);

// The named date that ends `lower`, the whole text or after white space.
[[nodiscard]] std::optional<NamedDateAt> trailing_named_date(std::string_view lower);

// The day a named date is seen from `today`: that of its year, or without
// one the next such day, today or later (next_month_day).
[[nodiscard]] std::optional<contracts::CivilDate> named_date_on(const NamedDate& date,
                                                                contracts::CivilDate today);

// The due of a named date at a clock time: OnDate with its year, else
// NextMonthDay; none for a date that does not exist.
[[nodiscard]] std::optional<When> named_date_at(const NamedDate& date, ClockTime time);

// The words that may stand before a named date ("на", "к", "до"), as the
// day words take them («до 20 мая»). `before` ends where the date starts;
// the byte where such a word starts, or none.
[[nodiscard]] std::optional<std::size_t> date_preposition_start(std::string_view before);

// A title with a named date cut from its start («12 марта позвонить маме»)
// or its end («позвонить маме на 12 марта»), the title in the user's case.
struct TitledNamedDate {
  std::string title;
  NamedDate date;
  friend bool operator==(const TitledNamedDate&, const TitledNamedDate&) = default;
};
[[nodiscard]] std::optional<TitledNamedDate> split_named_date(std::string_view title);

// A day and time without a title: «завтра в 10» (DaysAhead 1), «послезавтра
// на 9», «в 10:30» or «на 9» (NextClock). «на час» and anything that is not a
// clock time give none. The text is read in lower case, trimmed.
[[nodiscard]] std::optional<When> parse_due_time(std::string_view text);

// «в 10 30 позвонить» → 10:30 and " позвонить". The longest clock time
// after the marker that is followed by a space wins, however many spaces
// come before that one; a time at the very end of the text is not found.
[[nodiscard]] std::optional<LeadingTime> split_leading_time(std::string_view text);

// Day and time before the title: «завтра в 10 позвонить», «в понедельник в
// 10 созвон», «5 января в 10 созвон», «в 9 позвонить». `lower` is
// to_lower(utterance). None without a non-empty title.
[[nodiscard]] std::optional<TimePhrase> parse_leading_day_phrase(std::string_view utterance,
                                                                 std::string_view lower);

// Title before the day and time: «сдать отчёт во вторник в 15:00», «позвонить
// маме до завтра в 10», «обед 3 февраля в 13», «позвонить в 9». `lower` is
// to_lower(utterance) and `matches` clock_matches(lower), which the caller
// has looked for already. None without a trailing clock phrase or a
// non-empty title.
[[nodiscard]] std::optional<TimePhrase> parse_trailing_day_phrase(
    std::string_view utterance, std::string_view lower, std::span<const ClockMatch> matches);

// A clock time before the day it is on, after the title: «позвонить маме в 9
// сегодня», «созвон в 10:30 завтра», «позвонить маме в 9 5 января». `lower`
// is to_lower(utterance). None when the text does not end with a day word or
// a named date after a trailing clock phrase that names no day of its own.
[[nodiscard]] std::optional<TimePhrase> parse_time_then_day(std::string_view utterance,
                                                            std::string_view lower);

}  // namespace kova::core
