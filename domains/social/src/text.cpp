/*
 * Turns text typed by a person into bounded strings, lines, numbers, clip ranges and publication
 * windows. The helpers at the top read left to right through a shared position and stop at the
 * first mismatch. Every parser here answers none for input it cannot take whole, and none of them
 * cuts or repairs a value to make it fit.
 */
#include "kova/social/text.h"

#include <limits>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "local_time.h"

namespace kova::social {
namespace {

bool is_ascii_digit(char c) noexcept {
  return c >= '0' && c <= '9';
}

// Reads `min` to `max` ASCII digits at `pos` as a number; none when fewer.
std::optional<int> read_digits(std::string_view text, std::size_t& pos, std::size_t min,
                               std::size_t max) noexcept {
  // An int is wide enough because the callers ask for four digits at most, so the largest value is
  // 9999.
  int value = 0;
  std::size_t count = 0;
  while (pos < text.size() && count < max && is_ascii_digit(text[pos])) {
    value = value * 10 + (text[pos] - '0');
    ++pos;
    ++count;
  }
  // The position stays advanced on this failure; callers give up at once and do not read on from
  // it.
  if (count < min) return std::nullopt;
  return value;
}

bool read_char(std::string_view text, std::size_t& pos, char expected) noexcept {
  if (pos >= text.size() || text[pos] != expected) return false;
  ++pos;
  return true;
}

// "%d.%m.%Y %H:%M": day, month, hours and minutes of one or two digits, a
// year of four, one space; the whole text.
std::optional<local_time::WallTime> read_wall_time(std::string_view text) noexcept {
  // "5.3.2026 9:05" reads as day 5, month 3, year 2026, hour 9, minute 5. A two-digit year fails
  // the minimum of four, and a fifth year digit fails the following space.
  std::size_t pos = 0;
  const auto day = read_digits(text, pos, 1, 2);
  if (!day || !read_char(text, pos, '.')) return std::nullopt;
  const auto month = read_digits(text, pos, 1, 2);
  if (!month || !read_char(text, pos, '.')) return std::nullopt;
  const auto year = read_digits(text, pos, 4, 4);
  if (!year || !read_char(text, pos, ' ')) return std::nullopt;
  const auto hour = read_digits(text, pos, 1, 2);
  if (!hour || !read_char(text, pos, ':')) return std::nullopt;
  const auto minute = read_digits(text, pos, 1, 2);
  if (!minute || pos != text.size()) return std::nullopt;
  // Digit counts alone would let 99.99.2026 24:60 through. Lower bounds on the time need no check,
  // since a run of digits has no sign.
  if (!contracts::CivilDate::from_ymd(*year, *month, *day) || *hour > 23 || *minute > 59) {
    return std::nullopt;
  }
  return local_time::WallTime{
      .year = *year, .month = *month, .day = *day, .hour = *hour, .minute = *minute};
}

}  // namespace

std::optional<std::string> bounded_text(std::string_view text, std::size_t max_chars) {
  if (!cs::is_bounded_text(text, static_cast<std::uint32_t>(max_chars))) return std::nullopt;
  return std::string(text);
}

std::vector<std::string> non_empty_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The comparison includes the end so that empty text, or text ending in a line feed, gets one
  // last pass with an empty line, which is dropped. "a\r\n\nb" gives "a" and "b".
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = base::unicode::trim(line);
    if (!line.empty()) lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

std::optional<std::uint64_t> plain_number(std::string_view text) noexcept {
  text = base::unicode::trim(text);
  // One plus sign is accepted, so " +42 " gives 42; "+" alone is empty after this and gives none,
  // and "-1" or "1.5" fails at its first non-digit.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (const char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. With 1844674407370955161 read so far, a next digit 5
    // gives exactly the 64-bit maximum and passes, while a 6 lowers the quotient to
    // 1844674407370955160 and is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

namespace package {

std::optional<std::pair<std::uint64_t, std::uint64_t>> clip_ms(std::string_view start,
                                                               std::string_view end) {
  const auto from = plain_number(start);
  const auto to = plain_number(end);
  // The end may lie at most one day (86400 s) in, and an empty or reversed range is refused. "1"
  // and "3" give 1000 and 3000 ms; the bound also keeps the multiplication far from overflow.
  if (!from || !to || *from >= *to || *to > 86400) return std::nullopt;
  return std::pair{*from * 1000, *to * 1000};
}

}  // namespace package

namespace schedule {

std::optional<cs::PublicationWindow> window(std::string_view text, contracts::Timestamp now) {
  const auto wall = read_wall_time(base::unicode::trim(text));
  if (!wall) return std::nullopt;
  const auto moment = local_time::to_utc(*wall);
  // The moment must be strictly later than now; a time equal to now gives no window.
  if (!moment || !(*moment > now)) return std::nullopt;
  const auto expires = contracts::Timestamp::from_parts(moment->seconds() + kWindowSeconds, 0);
  if (!expires) return std::nullopt;
  return cs::PublicationWindow{.not_before = *moment, .expires_at = *expires};
}

}  // namespace schedule

}  // namespace kova::social
