// Durations in words, as people say or type them in Russian or English:
// «пять минут», «час и двадцать минут», "twenty-five minutes", «две недели»,
// «год и 2 месяца».
//
//   if (auto seconds = parse_clock_duration("10 минут, 20 секунд")) ...  // 620
//   if (auto span = parse_calendar_duration("неделя и 3 дня")) ...       // 0 months, 10 days
//
// Both readers are strict: the whole text must be a duration, else none, so a
// caller can go on with its other forms (one that accepts both kinds tries the
// clock reader first). The text is lower-cased, every character that is not a
// letter or digit becomes a blank, and it is read word by word: groups of an
// optional count and a unit word, units in decreasing size and each at most
// once, "и"/"and" allowed between groups and a final "пожалуйста"/"please"
// ignored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kova::core {

// Units of a clock duration, largest first.
enum class ClockUnit : std::uint8_t { Hour, Minute, Second };

// Units of a calendar duration, largest first.
enum class CalendarUnit : std::uint8_t { Year, Month, Week, Day };

// Whole months and days (each counted apart).
struct CalendarDuration {
  std::uint32_t months = 0;
  std::uint32_t days = 0;
  friend bool operator==(const CalendarDuration&, const CalendarDuration&) = default;
};

// The longest clock duration: one day.
inline constexpr std::uint64_t kMaxClockDurationSeconds = 86400;
// The longest calendar duration: ten years, or 3660 days.
inline constexpr std::uint32_t kMaxCalendarMonths = 120;
inline constexpr std::uint32_t kMaxCalendarDays = 3660;

// The seconds of one unit (3600, 60, 1).
[[nodiscard]] std::uint64_t unit_seconds(ClockUnit unit) noexcept;
// The months and days of one unit (year 12/0, month 1/0, week 0/7, day 0/1).
[[nodiscard]] CalendarDuration unit_span(CalendarUnit unit) noexcept;

// The clock unit a lower-case word names («минут», "hours"), or none.
[[nodiscard]] std::optional<ClockUnit> clock_unit(std::string_view word) noexcept;
// The calendar unit a lower-case word names («лет», "weeks"), or none.
[[nodiscard]] std::optional<CalendarUnit> calendar_unit(std::string_view word) noexcept;
// The value of a lower-case number word, 1 to 90 («одну» 1, "an" 1,
// «двадцать» 20), or none. Digits are no number word.
[[nodiscard]] std::optional<std::uint32_t> number_word_value(std::string_view word) noexcept;
// The value of a tens word that may begin a two-word count (20, 30, ... 90 in
// either language; not 10), or none.
[[nodiscard]] std::optional<std::uint32_t> tens_word_value(std::string_view word) noexcept;

// A count of one or two lower-case words: decimal digits with an optional
// leading '+' (within 64 bits) or a number word; or a tens word followed by a
// number word below 10, summed («двадцать пять» 25). Anything else is none.
[[nodiscard]] std::optional<std::uint64_t> parse_count(
    std::span<const std::string_view> words) noexcept;

// The form a duration is read in: `text` lower-cased, with every character
// that is not a letter or digit a blank. Its words (split_words) are what the
// word readers below take, so that one text read both ways, or a run of its
// leading words, is lowered only once.
[[nodiscard]] std::string duration_text(std::string_view text);

// The most words the word readers below accept: four groups of «и», a
// count of two words and a unit (the first group without «и»), and a final
// polite word.
inline constexpr std::size_t kMaxDurationWords = 16;

// The words of a duration text, as many as a duration may have.
struct DurationWords {
  std::array<std::string_view, kMaxDurationWords> words{};
  std::size_t size = 0;
  [[nodiscard]] std::span<const std::string_view> view() const noexcept {
    return std::span(words).first(size);
  }
};

// Whether a lower-case word may stand in a duration: decimal digits, or a
// count, unit, «и», "and", «полгода», a half hour's word («полчаса», «пол»,
// «полтора») or polite word. The word readers below refuse every text with
// another word.
[[nodiscard]] bool is_duration_word(std::string_view word) noexcept;

// The words of normalize_words(lower), for a lower-case text, unless the
// word readers below refuse them whatever they are: more than
// kMaxDurationWords of them, or one that is neither decimal digits nor a
// count, unit, «и», "and", «полгода» or polite word. The text is read no
// further than the word that settles it.
[[nodiscard]] std::optional<DurationWords> duration_words(std::string_view lower);

// A half hour or an hour and a half said as people say it, which the clock
// reader does not count: «полчаса» and «пол часа» 1800 seconds, «полтора
// часа» 5400, with an optional final polite word; none for other words.
[[nodiscard]] std::optional<std::uint64_t> half_hours_of(
    std::span<const std::string_view> words) noexcept;

// parse_clock_duration and parse_calendar_duration of the text whose
// duration_text has these words.
[[nodiscard]] std::optional<std::uint64_t> clock_duration_of(
    std::span<const std::string_view> words) noexcept;
[[nodiscard]] std::optional<CalendarDuration> calendar_duration_of(
    std::span<const std::string_view> words) noexcept;

// The whole text as a clock duration in seconds, 1 to 86400 («час» 3600,
// «1 час 30 минут» 5400), or none.
[[nodiscard]] std::optional<std::uint64_t> parse_clock_duration(std::string_view text);

// The whole text as a calendar duration (months at most 120, days at most
// 3660, not both zero; «полгода» alone is six months), or none.
[[nodiscard]] std::optional<CalendarDuration> parse_calendar_duration(std::string_view text);

}  // namespace kova::core
