#include "kova/core/day_phrase.h"

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/core/text.h"
#include "kova/core/voice_settings.h"
#include "weekday_words.h"
#include "word_table.h"

namespace kova::core {
namespace {

namespace unicode = base::unicode;

struct DayWord {
  std::string_view phrase;
  std::uint8_t value;
};

constexpr auto kDueDayEndings = std::to_array<DayWord>({
    {"на послезавтра", 2},
    {"к послезавтра", 2},
    {"до послезавтра", 2},
    {"на завтра", 1},
    {"к завтра", 1},
    {"до завтра", 1},
    {"на сегодня", 0},
});

// Leading day words with the blank after them. «сегодня» is the day a
// clock time alone names, and says no more than the time does.
constexpr auto kLeadingDayWords = std::to_array<DayWord>({
    {"завтра ", 1},
    {"послезавтра ", 2},
    {"сегодня ", 0},
});

// The moment of a clock time on a day `days` ahead: today's is the next
// occurrence of the time, as for a time named without a day.
When day_at(std::uint8_t days, ClockTime time) {
  if (days == 0) return When{DuePhrase::NextClock{.hour = time.hour, .minute = time.minute}};
  return When{DuePhrase::DaysAhead{.days = days, .hour = time.hour, .minute = time.minute}};
}

std::string clean_day_title(std::string_view text) {
  return std::string(unicode::trim(trim_end_chars(unicode::trim(text), ".,;:")));
}

// The utterance after byte `pos`, or none when `pos` splits a character.
std::optional<std::string_view> cut_at(std::string_view utterance, std::size_t pos) noexcept {
  if (!base::utf8::is_char_boundary(utterance, pos)) return std::nullopt;
  return utterance.substr(pos);
}

// A leading time at the start of `rest` followed by a non-empty title.
std::optional<std::pair<ClockTime, std::string>> time_and_title(
    std::optional<std::string_view> rest) {
  if (!rest) return std::nullopt;
  const auto leading = split_leading_time(*rest);
  if (!leading) return std::nullopt;
  std::string title = clean_day_title(leading->remainder);
  if (title.empty()) return std::nullopt;
  return std::pair{leading->time, std::move(title)};
}

bool ends_with_phrase(std::string_view head, std::string_view phrase) {
  if (!head.ends_with(phrase)) return false;
  const std::size_t start = head.size() - phrase.size();
  if (start == 0) return true;
  // The character before the phrase.
  char32_t before = base::utf8::kReplacement;
  const base::utf8::Scalars scalars(head.substr(0, start));
  for (auto it = scalars.begin(); it != scalars.end(); ++it) before = *it;
  return unicode::is_white_space(before);
}

}  // namespace

std::optional<When> parse_due_time(std::string_view text) {
  const std::string lower = to_lower(text);
  std::string_view rest = unicode::trim(lower);
  std::optional<std::uint8_t> days;
  for (const DayWord& day : kLeadingDayWords) {
    if (rest.starts_with(day.phrase)) {
      days = day.value;
      rest.remove_prefix(day.phrase.size());
      break;
    }
  }
  if (rest.starts_with("в ")) {
    rest.remove_prefix(std::string_view("в ").size());
  } else if (rest.starts_with("на ")) {
    rest.remove_prefix(std::string_view("на ").size());
    if (unicode::trim(rest) == "час") return std::nullopt;
  }
  const auto time = parse_clock_time(rest);
  if (!time) return std::nullopt;
  return day_at(days.value_or(0), *time);
}

std::optional<LeadingTime> split_leading_time(std::string_view text) {
  static constexpr std::array<std::string_view, 3> kMarkers{"в ", "at ", "на "};
  // The markers are three characters at most, and the copy of the first
  // three characters begins as the copy of the whole does (only a sigma
  // lowers by what follows it, and it is no marker's).
  const std::string lower = to_lower(base::utf8::first_chars(text, 3));
  std::optional<std::string_view> rest;
  for (const std::string_view marker : kMarkers) {
    if (lower.starts_with(marker)) {
      rest = cut_at(text, marker.size());
      break;
    }
  }
  if (!rest) return std::nullopt;
  // Every space is tried, the rightmost first. Of a run of spaces only the
  // last one is: the parts before the others differ from the part before it
  // only by the spaces a clock time is trimmed of.
  for (std::size_t at = rest->rfind(' '); at != std::string_view::npos && at > 0;
       at = rest->rfind(' ', at - 1)) {
    if (at + 1 < rest->size() && (*rest)[at + 1] == ' ') continue;
    if (const auto time = parse_clock_time(rest->substr(0, at))) {
      return LeadingTime{.time = *time, .remainder = rest->substr(at)};
    }
  }
  return std::nullopt;
}

std::optional<TimePhrase> parse_leading_day_phrase(std::string_view utterance,
                                                   std::string_view lower) {
  for (const DayWord& day : kLeadingDayWords) {
    if (!word_table::opens_with(lower, day.phrase)) continue;
    if (auto found = time_and_title(cut_at(utterance, day.phrase.size()))) {
      return TimePhrase{.title = std::move(found->second), .when = day_at(day.value, found->first)};
    }
  }
  for (const WeekdayWord& weekday : kWeekdaysWithV) {
    const std::size_t size = weekday.phrase.size();
    if (!word_table::opens_with(lower, weekday.phrase) || lower.size() <= size ||
        lower[size] != ' ') {
      continue;
    }
    if (auto found = time_and_title(cut_at(utterance, size + 1))) {
      return TimePhrase{.title = std::move(found->second),
                        .when = {DuePhrase::NextWeekday{.weekday = weekday.weekday,
                                                        .hour = found->first.hour,
                                                        .minute = found->first.minute}}};
    }
  }
  if (auto found = time_and_title(utterance)) {
    return TimePhrase{
        .title = std::move(found->second),
        .when = {DuePhrase::NextClock{.hour = found->first.hour, .minute = found->first.minute}}};
  }
  return std::nullopt;
}

std::optional<TimePhrase> parse_trailing_day_phrase(std::string_view utterance,
                                                    std::string_view lower,
                                                    std::span<const ClockMatch> matches) {
  if (matches.empty()) return std::nullopt;
  const ClockTime time = matches.front().time;
  const std::size_t ending = lower.size() - matches.front().tail.size();
  const std::string_view head = unicode::trim(map_to_utterance(utterance, lower, 0, ending));
  const std::string head_lower = to_lower(head);

  // The head's own text before the last `size` bytes of its lower-case copy.
  const auto head_before = [&](std::size_t size) {
    return clean_day_title(map_to_utterance(head, head_lower, 0, head_lower.size() - size));
  };

  for (const WeekdayWord& weekday : kWeekdaysWithV) {
    if (!ends_with_phrase(head_lower, weekday.phrase)) continue;
    std::string title = head_before(weekday.phrase.size());
    if (title.empty()) continue;
    return TimePhrase{.title = std::move(title),
                      .when = {DuePhrase::NextWeekday{
                          .weekday = weekday.weekday, .hour = time.hour, .minute = time.minute}}};
  }
  for (const DayWord& day : kDueDayEndings) {
    if (!ends_with_phrase(head_lower, day.phrase)) continue;
    std::string title = head_before(day.phrase.size());
    if (title.empty()) continue;
    return TimePhrase{.title = std::move(title), .when = day_at(day.value, time)};
  }

  // The last word after the last white space.
  std::optional<std::size_t> last_space;
  if (const std::optional<WhiteSpaceAt> space = rfind_white_space(head_lower)) {
    last_space = space->offset + space->length;
  }
  if (last_space) {
    const std::string_view last_word = std::string_view(head_lower).substr(*last_space);
    for (const DayWord& day : kLeadingDayWords) {
      if (last_word != unicode::trim(day.phrase)) continue;
      std::string title = head_before(last_word.size());
      if (title.empty()) return std::nullopt;
      return TimePhrase{.title = std::move(title), .when = day_at(day.value, time)};
    }
  }
  std::string title = clean_day_title(head);
  if (title.empty()) return std::nullopt;
  return TimePhrase{.title = std::move(title),
                    .when = {DuePhrase::NextClock{.hour = time.hour, .minute = time.minute}}};
}

std::optional<TimePhrase> parse_time_then_day(std::string_view utterance, std::string_view lower) {
  const std::string_view trimmed = unicode::trim(trim_end_chars(unicode::trim(lower), ".,;:"));
  for (const DayWord& day : kLeadingDayWords) {
    const std::string_view word = unicode::trim(day.phrase);
    if (!ends_with_phrase(trimmed, word) || trimmed.size() == word.size()) continue;
    const std::size_t end =
        static_cast<std::size_t>(trimmed.data() - lower.data()) + trimmed.size() - word.size();
    const std::string_view head = unicode::trim(map_to_utterance(utterance, lower, 0, end));
    const std::string head_lower = to_lower(head);
    const std::vector<ClockMatch> matches = clock_matches(head_lower);
    auto found = parse_trailing_day_phrase(head, head_lower, matches);
    // A head that names a day of its own («в пятницу в 9 завтра») is no
    // time of this day.
    if (!found) return std::nullopt;
    const auto* clock = std::get_if<DuePhrase::NextClock>(&found->when.v);
    if (clock == nullptr) return std::nullopt;
    found->when = day_at(day.value, ClockTime{.hour = clock->hour, .minute = clock->minute});
    return found;
  }
  return std::nullopt;
}

}  // namespace kova::core
