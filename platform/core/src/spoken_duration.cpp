/*
 * Reads a spoken or typed duration in Russian or English, either as seconds or as months and days.
 * duration_words splits lower-case text into words and gives up on the first one no duration can
 * hold. clock_duration_of and calendar_duration_of then read those words through the shared
 * read_groups, which pairs counts with units and lets each caller add them up. The two families do
 * not mix: "день и час" is refused by both. The words are views, so the lower-case text must
 * outlive them.
 */
#include "kova/core/spoken_duration.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <vector>

#include "kova/base/utf8.h"
#include "kova/core/text.h"
#include "word_table.h"

namespace kova::core {
namespace {

// Row of a table searched by look_up, shared by units and numbers.
template <typename T>
struct WordEntry {
  std::string_view word;
  T value;
};

// Words are compared whole, so each accepted form is listed; a form absent here, such as "часам",
// refuses the text.
constexpr auto kClockUnits = std::to_array<WordEntry<ClockUnit>>({
    {"час", ClockUnit::Hour},
    {"часа", ClockUnit::Hour},
    {"часов", ClockUnit::Hour},
    {"hour", ClockUnit::Hour},
    {"hours", ClockUnit::Hour},
    {"минута", ClockUnit::Minute},
    {"минуту", ClockUnit::Minute},
    {"минуты", ClockUnit::Minute},
    {"минут", ClockUnit::Minute},
    {"minute", ClockUnit::Minute},
    {"minutes", ClockUnit::Minute},
    {"секунда", ClockUnit::Second},
    {"секунду", ClockUnit::Second},
    {"секунды", ClockUnit::Second},
    {"секунд", ClockUnit::Second},
    {"second", ClockUnit::Second},
    {"seconds", ClockUnit::Second},
});

constexpr auto kCalendarUnits = std::to_array<WordEntry<CalendarUnit>>({
    {"год", CalendarUnit::Year},      {"года", CalendarUnit::Year},
    {"году", CalendarUnit::Year},     {"лет", CalendarUnit::Year},
    {"year", CalendarUnit::Year},     {"years", CalendarUnit::Year},
    {"месяц", CalendarUnit::Month},   {"месяца", CalendarUnit::Month},
    {"месяцев", CalendarUnit::Month}, {"month", CalendarUnit::Month},
    {"months", CalendarUnit::Month},  {"неделя", CalendarUnit::Week},
    {"неделю", CalendarUnit::Week},   {"недели", CalendarUnit::Week},
    {"недель", CalendarUnit::Week},   {"week", CalendarUnit::Week},
    {"weeks", CalendarUnit::Week},    {"день", CalendarUnit::Day},
    {"дня", CalendarUnit::Day},       {"дней", CalendarUnit::Day},
    {"day", CalendarUnit::Day},       {"days", CalendarUnit::Day},
});

// Holds 1 to 19 and the tens up to 90. Numbers between, such as 25, are put together by
// parse_count; from 100 up only digits work.
constexpr auto kNumberWords = std::to_array<WordEntry<std::uint32_t>>({
    {"один", 1},
    {"одна", 1},
    {"одно", 1},
    {"одну", 1},
    {"a", 1},
    {"an", 1},
    {"one", 1},
    {"два", 2},
    {"две", 2},
    {"two", 2},
    {"три", 3},
    {"three", 3},
    {"четыре", 4},
    {"four", 4},
    {"пять", 5},
    {"five", 5},
    {"шесть", 6},
    {"six", 6},
    {"семь", 7},
    {"seven", 7},
    {"восемь", 8},
    {"eight", 8},
    {"девять", 9},
    {"nine", 9},
    {"десять", 10},
    {"ten", 10},
    {"одиннадцать", 11},
    {"eleven", 11},
    {"двенадцать", 12},
    {"twelve", 12},
    {"тринадцать", 13},
    {"thirteen", 13},
    {"четырнадцать", 14},
    {"fourteen", 14},
    {"пятнадцать", 15},
    {"fifteen", 15},
    {"шестнадцать", 16},
    {"sixteen", 16},
    {"семнадцать", 17},
    {"seventeen", 17},
    {"восемнадцать", 18},
    {"eighteen", 18},
    {"девятнадцать", 19},
    {"nineteen", 19},
    {"двадцать", 20},
    {"twenty", 20},
    {"тридцать", 30},
    {"thirty", 30},
    {"сорок", 40},
    {"forty", 40},
    {"пятьдесят", 50},
    {"fifty", 50},
    {"шестьдесят", 60},
    {"sixty", 60},
    {"семьдесят", 70},
    {"seventy", 70},
    {"восемьдесят", 80},
    {"eighty", 80},
    {"девяносто", 90},
    {"ninety", 90},
});

// "полгода" joins nothing, but it must be listed somewhere for duration_words to let it through to
// calendar_duration_of.
constexpr std::array<std::string_view, 5> kJoiningWords = {"и", "and", "пожалуйста", "please",
                                                           "полгода"};

// The words of a half hour said whole, which no count reads.
constexpr std::array<std::string_view, 3> kHalfHourWords = {"полчаса", "пол", "полтора"};

// Every word a duration may hold but digits, sorted.
constexpr auto kDurationWords = [] {
  // The size is the sum of the source tables, so a word added to one of them is accepted by the
  // scanner with no change here.
  std::array<std::string_view, kClockUnits.size() + kCalendarUnits.size() + kNumberWords.size() +
                                   kJoiningWords.size() + kHalfHourWords.size()>
      all{};
  std::size_t at = 0;
  for (const auto& entry : kClockUnits) all[at++] = entry.word;
  for (const auto& entry : kCalendarUnits) all[at++] = entry.word;
  for (const auto& entry : kNumberWords) all[at++] = entry.word;
  for (const std::string_view word : kJoiningWords) all[at++] = word;
  for (const std::string_view word : kHalfHourWords) all[at++] = word;
  std::ranges::sort(all);
  return all;
}();

// Measured in bytes, not letters: a Cyrillic letter takes two, so "четырнадцать" counts as 24.
constexpr std::size_t kLongestDurationWord =
    std::ranges::max(kDurationWords, {}, &std::string_view::size).size();

// Also true for an empty word; duration_words passes on words of at least one character.
bool is_digits(std::string_view word) noexcept {
  return std::ranges::all_of(word, [](char c) { return c >= '0' && c <= '9'; });
}

template <typename T, std::size_t N>
std::optional<T> look_up(const std::array<WordEntry<T>, N>& table, std::string_view word) noexcept {
  for (const auto& entry : table) {
    if (entry.word == word) return entry.value;
  }
  return std::nullopt;
}

// Decimal digits with an optional leading '+', within 64 bits.
std::optional<std::uint64_t> parse_digits(std::string_view word) noexcept {
  // One plus sign is allowed, so "+5" is 5, while "+" alone is refused. duration_words treats the
  // sign as a separator, so it reaches this point only from other callers of parse_count.
  if (word.starts_with('+')) word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    // A number past 64 bits is refused instead of wrapping around: 18446744073709551615 is the
    // largest that passes.
    if (__builtin_mul_overflow(value, 10u, &value) ||
        __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value)) {
      return std::nullopt;
    }
  }
  return value;
}

// The words of a duration text without a final polite word.
std::span<const std::string_view> without_polite_word(std::span<const std::string_view> words) {
  // Only one word is dropped, and only at the end. "пожалуйста 5 минут" keeps it, and parse_count
  // then refuses "пожалуйста 5".
  if (!words.empty() && (words.back() == "пожалуйста" || words.back() == "please")) {
    return words.first(words.size() - 1);
  }
  return words;
}

// Reads the groups of `words` (count and unit, units strictly decreasing),
// handing each to `add(unit, count)`, which returns false to refuse the text.
// `unit_of` maps a word to its unit; Unit is an enum ordered largest first.
template <typename Unit, typename UnitOf, typename Add>
bool read_groups(std::span<const std::string_view> words, UnitOf unit_of, Add add) {
  std::size_t at = 0;
  std::optional<Unit> previous;
  while (at < words.size()) {
    // A joining word counts only between groups. At the start it would be taken as part of the
    // count and refused, and at the end nothing follows it.
    if (at > 0 && (words[at] == "и" || words[at] == "and")) {
      ++at;
      if (at == words.size()) return false;
    }
    // Everything up to the next unit is the count: in "двадцать пять минут" the unit is third and
    // the two words before it make 25.
    std::size_t unit_at = at;
    std::optional<Unit> unit;
    for (; unit_at < words.size(); ++unit_at) {
      unit = unit_of(words[unit_at]);
      if (unit) break;
    }
    if (!unit) return false;
    // A unit with no count means one, so "час" is one hour.
    std::uint64_t count = 1;
    if (unit_at > at) {
      const auto parsed = parse_count(words.subspan(at, unit_at - at));
      if (!parsed) return false;
      count = *parsed;
    }
    if (count == 0) return false;
    // A smaller unit has a larger enum value, so each unit must compare greater than the one
    // before. "5 минут 1 час" and "час час" are both refused.
    if (previous && *unit <= *previous) return false;
    if (!add(*unit, count)) return false;
    previous = unit;
    at = unit_at + 1;
  }
  return true;
}

}  // namespace

std::uint64_t unit_seconds(ClockUnit unit) noexcept {
  switch (unit) {
    case ClockUnit::Hour:
      return 3600;
    case ClockUnit::Minute:
      return 60;
    case ClockUnit::Second:
      return 1;
  }
  return 1;
}

// Months and days are kept apart because a month has no fixed number of days. A year is 12 months
// and a week 7 days, so both still reduce exactly.
CalendarDuration unit_span(CalendarUnit unit) noexcept {
  switch (unit) {
    case CalendarUnit::Year:
      return {.months = 12, .days = 0};
    case CalendarUnit::Month:
      return {.months = 1, .days = 0};
    case CalendarUnit::Week:
      return {.months = 0, .days = 7};
    case CalendarUnit::Day:
      return {.months = 0, .days = 1};
  }
  return {};
}

std::optional<ClockUnit> clock_unit(std::string_view word) noexcept {
  return look_up(kClockUnits, word);
}

std::optional<CalendarUnit> calendar_unit(std::string_view word) noexcept {
  return look_up(kCalendarUnits, word);
}

std::optional<std::uint32_t> number_word_value(std::string_view word) noexcept {
  return look_up(kNumberWords, word);
}

// Ten is left out because it takes no units after it: "двадцать пять" is a number, "десять пять"
// is not.
std::optional<std::uint32_t> tens_word_value(std::string_view word) noexcept {
  const auto value = number_word_value(word);
  if (!value || *value < 20 || *value % 10 != 0) return std::nullopt;
  return value;
}

// One word may be digits or a number word. Two must be a tens word and a units word below ten, so
// "двадцать пять" is 25 but "двадцать 5" is none. No words, or more than two, give none.
std::optional<std::uint64_t> parse_count(std::span<const std::string_view> words) noexcept {
  if (words.size() == 1) {
    if (const auto digits = parse_digits(words[0])) return digits;
    return number_word_value(words[0]);
  }
  if (words.size() == 2) {
    const auto tens = tens_word_value(words[0]);
    const auto units = number_word_value(words[1]);
    if (!tens || !units || *units >= 10) return std::nullopt;
    return *tens + *units;
  }
  return std::nullopt;
}

std::string duration_text(std::string_view text) {
  return normalize_words(to_lower(text));
}

// Digits of any length pass here; whether they fit in 64 bits is decided later by parse_digits.
bool is_duration_word(std::string_view word) noexcept {
  return is_digits(word) || word_table::holds<kDurationWords>(word);
}

// Expects lower-case text and returns views into it. Anything not alphanumeric separates words, so
// "1,5 часа" becomes "1", "5" and "часа", which the readers then refuse. A text without words
// gives an empty list, not none; the readers refuse that too.
std::optional<DurationWords> duration_words(std::string_view lower) {
  DurationWords out;
  std::size_t start = 0;
  bool in_word = false;
  bool digits = true;  // the word so far
  std::size_t pos = 0;
  // Runs one step past the end, where no character is found, so that a word reaching the end of
  // the text is closed like the others.
  while (pos <= lower.size()) {
    std::size_t length = 1;
    bool word_char = false;
    if (pos < lower.size()) {
      const auto byte = static_cast<unsigned char>(lower[pos]);
      if (byte < 0x80) {
        word_char = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                    (byte >= '0' && byte <= '9');
      } else {
        const base::utf8::Decoded decoded = base::utf8::decode(lower, pos);
        length = decoded.length;
        word_char = is_alphanumeric(decoded.scalar);
      }
    }
    if (word_char) {
      if (!in_word) {
        start = pos;
        in_word = true;
        digits = true;
      }
      // One other character clears this for the rest of the word, so "5мин" is not digits, and
      // being in no table it refuses the text.
      digits = digits && lower[pos] >= '0' && lower[pos] <= '9';
      // A word longer than every word but digits settles it before its end.
      if (!digits && pos + length - start > kLongestDurationWord) return std::nullopt;
    } else if (in_word) {
      in_word = false;
      const std::string_view word = lower.substr(start, pos - start);
      // The word count is checked before storing, since out.words has a fixed size. Too many words
      // refuse the text rather than being cut off.
      if (out.size == kMaxDurationWords || !is_duration_word(word)) return std::nullopt;
      out.words[out.size++] = word;
    }
    pos += length;
  }
  return out;
}

// "2 часа 30 минут" adds 7200 and 1800 and gives 9000. An overflow in the product or the sum stops
// the reading, and a total above the limit gives none.
std::optional<std::uint64_t> clock_duration_of(std::span<const std::string_view> all) noexcept {
  const std::span<const std::string_view> words = without_polite_word(all);
  if (words.empty()) return std::nullopt;
  std::uint64_t total = 0;
  const bool read = read_groups<ClockUnit>(words, clock_unit, [&](ClockUnit unit, std::uint64_t n) {
    std::uint64_t seconds = 0;
    return !__builtin_mul_overflow(n, unit_seconds(unit), &seconds) &&
           !__builtin_add_overflow(total, seconds, &total);
  });
  if (!read || total < 1 || total > kMaxClockDurationSeconds) return std::nullopt;
  return total;
}

// Needed apart from clock_duration_of, which finds no count in "пол" or "полтора" and no unit in
// "полчаса". parse_clock_duration does not call it, so a caller that wants half hours must ask
// here as well.
std::optional<std::uint64_t> half_hours_of(std::span<const std::string_view> all) noexcept {
  const std::span<const std::string_view> words = without_polite_word(all);
  if (words.size() == 1 && words[0] == "полчаса") return 1800;
  if (words.size() == 2 && words[1] == "часа") {
    if (words[0] == "пол") return 1800;
    if (words[0] == "полтора") return 5400;
  }
  return std::nullopt;
}

std::optional<CalendarDuration> calendar_duration_of(
    std::span<const std::string_view> all) noexcept {
  const std::span<const std::string_view> words = without_polite_word(all);
  if (words.empty()) return std::nullopt;
  // Accepted only as the whole duration. In "год и полгода" the second part has no unit that
  // read_groups knows, so the text is refused.
  if (words.size() == 1 && words[0] == "полгода") return CalendarDuration{.months = 6, .days = 0};
  CalendarDuration total;
  const bool read =
      read_groups<CalendarUnit>(words, calendar_unit, [&](CalendarUnit unit, std::uint64_t n) {
        // Must come before the cast, which would turn 4294967297 into 1.
        if (n > std::numeric_limits<std::uint32_t>::max()) return false;
        const auto count = static_cast<std::uint32_t>(n);
        const CalendarDuration span = unit_span(unit);
        std::uint32_t months = 0;
        std::uint32_t days = 0;
        // One of the two products is zero, since a unit spans either months or days. "год и 2
        // месяца" makes 12 + 2 = 14 months; "2 недели 3 дня" makes 14 + 3 = 17 days.
        return !__builtin_mul_overflow(count, span.months, &months) &&
               !__builtin_mul_overflow(count, span.days, &days) &&
               !__builtin_add_overflow(total.months, months, &total.months) &&
               !__builtin_add_overflow(total.days, days, &total.days);
      });
  // Months and days each have their own limit, and days are never carried into months.
  if (!read || total.months > kMaxCalendarMonths || total.days > kMaxCalendarDays ||
      (total.months == 0 && total.days == 0)) {
    return std::nullopt;
  }
  return total;
}

std::optional<std::uint64_t> parse_clock_duration(std::string_view text) {
  // The words point into this string, so it has to stay alive until they have been read.
  const std::string lower = to_lower(text);
  const std::optional<DurationWords> words = duration_words(lower);
  if (!words) return std::nullopt;
  return clock_duration_of(words->view());
}

// Same path as parse_clock_duration, but with calendar units, so "5 минут" passes the scanner and
// is refused only by calendar_duration_of.
std::optional<CalendarDuration> parse_calendar_duration(std::string_view text) {
  const std::string lower = to_lower(text);
  const std::optional<DurationWords> words = duration_words(lower);
  if (!words) return std::nullopt;
  return calendar_duration_of(words->view());
}

}  // namespace kova::core
