/*
 * Splits an utterance into a title and a moment, reading Russian day words, weekdays and named
 * dates next to a clock time. Matching is done on a lower-case copy, and the positions found are
 * carried back to the original text so that the title keeps its capitals. The copy can differ from
 * the original in byte length, which is why cuts go through cut_at or the map functions. The
 * leading, trailing and time-then-day readers cover the three word orders. Without a day, the
 * clock time's next occurrence is meant.
 */
#include "kova/core/day_phrase.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <variant>
#include <vector>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/core/month_names.h"
#include "kova/core/text.h"
#include "kova/core/voice_settings.h"
#include "weekday_words.h"
#include "word_table.h"

namespace kova::core {
namespace {

namespace unicode = base::unicode;

// The phrase is in lower case, as the text it is compared with; the value is the number of days
// ahead and goes to day_at.
struct DayWord {
  std::string_view phrase;
  std::uint8_t value;
};

// Only forms with a preposition stand here; parse_trailing_day_phrase looks for the bare words
// itself, after these. No entry is the ending of another, so their order does not matter.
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

// The outer trim is needed because removing punctuation can uncover a blank: «хлеб , » becomes
// «хлеб ,», then «хлеб » and at last «хлеб». Punctuation at the front stays.
std::string clean_day_title(std::string_view text) {
  return std::string(unicode::trim(trim_end_chars(unicode::trim(text), ".,;:")));
}

// The utterance after byte `pos`, or none when `pos` splits a character.
std::optional<std::string_view> cut_at(std::string_view utterance, std::size_t pos) noexcept {
  // The position was measured on lower-case text, so in the original it may fall inside a
  // multi-byte character.
  if (!base::utf8::is_char_boundary(utterance, pos)) return std::nullopt;
  return utterance.substr(pos);
}

// A leading time at the start of `rest` followed by a non-empty title.
std::optional<std::pair<ClockTime, std::string>> time_and_title(
    std::optional<std::string_view> rest) {
  // Accepting an absent text lets callers pass the result of cut_at straight in.
  if (!rest) return std::nullopt;
  const auto leading = split_leading_time(*rest);
  if (!leading) return std::nullopt;
  std::string title = clean_day_title(leading->remainder);
  if (title.empty()) return std::nullopt;
  return std::pair{leading->time, std::move(title)};
}

// Matches whole words only: «послезавтра» ends with «завтра», but the letter before it is no white
// space, so it is not taken for tomorrow.
bool ends_with_phrase(std::string_view head, std::string_view phrase) {
  if (!head.ends_with(phrase)) return false;
  const std::size_t start = head.size() - phrase.size();
  if (start == 0) return true;
  // The character before the phrase.
  char32_t before = base::utf8::kReplacement;
  // Characters differ in byte length, so the text is decoded from the front and the last one is
  // kept. As start is above 0 here, there is at least one.
  const base::utf8::Scalars scalars(head.substr(0, start));
  for (auto it = scalars.begin(); it != scalars.end(); ++it) before = *it;
  return unicode::is_white_space(before);
}

// The byte after the run of white space at `pos` (`pos` when there is none).
std::size_t skip_white_space(std::string_view text, std::size_t pos) noexcept {
  // Advances by the decoded byte length, so white space that takes several bytes is skipped whole.
  while (pos < text.size()) {
    const base::utf8::Decoded decoded = base::utf8::decode(text, pos);
    if (!unicode::is_white_space(decoded.scalar)) break;
    pos += decoded.length;
  }
  return pos;
}

// The word at `pos`: up to the next white space or the end.
std::string_view word_at(std::string_view text, std::size_t pos) noexcept {
  // The position may equal the text's size but not exceed it: substr would throw, and the function
  // is noexcept.
  const std::string_view rest = text.substr(pos);
  return rest.substr(0, find_white_space(rest).offset);
}

bool all_digits(std::string_view word) noexcept {
  return !word.empty() && std::ranges::all_of(word, [](char c) { return c >= '0' && c <= '9'; });
}

// The month (1..12) a lower-case word names: a whole genitive name, or three
// letters or more that begin one name only, a full stop after them or not.
std::optional<std::uint8_t> month_of_word(std::string_view word) noexcept {
  // For «сен.» the full stop goes, «сен» begins only «сентября» at index 8, and the answer is 9.
  const bool dotted = word.ends_with('.');
  if (dotted) word.remove_suffix(1);
  std::optional<std::uint8_t> found;
  for (std::size_t i = 0; i < kMonthsGenitive.size(); ++i) {
    const std::string_view name = kMonthsGenitive[i];
    if (word == name) {
      // A name written out in full is no abbreviation, so a full stop after it is refused.
      if (dotted) return std::nullopt;
      return static_cast<std::uint8_t>(i + 1);
    }
    // Counts characters, because a Cyrillic letter takes two bytes and a byte count would let two
    // letters through.
    if (name.starts_with(word) && base::utf8::count(word) >= 3) {
      // A second name with the same beginning makes the word ambiguous, and no month is better
      // than a guessed one.
      if (found) return std::nullopt;
      found = static_cast<std::uint8_t>(i + 1);
    }
  }
  return found;
}

// The days a month has in a leap year: the most it ever has.
constexpr std::uint32_t kLeapYear = 2000;

// Prepositions a named date takes as the day words do.
constexpr std::array<std::string_view, 3> kDatePrepositions = {"на", "к", "до"};

}  // namespace

// Reads a date at the very start of the text: day, optional «-го», month, then optionally a year
// with its word. The end is a byte offset: «15 мая в 9» gives day 15, month 5, no year and end 9,
// from two digits, a blank and three two-byte letters. Text after the date is left to the caller.
std::optional<NamedDateAt> read_named_date(std::string_view lower) {
  std::size_t pos = 0;
  unsigned day = 0;
  // A third digit is read only to show that the number is too long for a day. Stopping there also
  // keeps day below 1000, so it cannot overflow.
  while (pos < lower.size() && pos < 3 && lower[pos] >= '0' && lower[pos] <= '9') {
    day = day * 10 + static_cast<unsigned>(lower[pos] - '0');
    ++pos;
  }
  if (pos == 0 || pos > 2) return std::nullopt;
  if (lower.substr(pos).starts_with("-го")) pos += std::string_view("-го").size();
  const std::size_t month_start = skip_white_space(lower, pos);
  // White space between day and month is required, so «15мая» is no date.
  if (month_start == pos) return std::nullopt;
  const std::string_view month_word = word_at(lower, month_start);
  const std::optional<std::uint8_t> month = month_of_word(month_word);
  if (!month) return std::nullopt;
  std::size_t end = month_start + month_word.size();

  NamedDate date{.day = static_cast<std::uint8_t>(day), .month = *month, .year = std::nullopt};
  // The end moves on only when the next word is a four-digit year. In «15 мая купить хлеб» it
  // stays behind «мая», and the other words remain for the title.
  if (const std::size_t year_start = skip_white_space(lower, end); year_start > end) {
    const std::string_view year_word = word_at(lower, year_start);
    if (year_word.size() == 4 && all_digits(year_word)) {
      date.year = (year_word[0] - '0') * 1000 + (year_word[1] - '0') * 100 +
                  (year_word[2] - '0') * 10 + (year_word[3] - '0');
      end = year_start + year_word.size();
      if (const std::size_t word_start = skip_white_space(lower, end); word_start > end) {
        const std::string_view word = word_at(lower, word_start);
        if (word == "года" || word == "г." || word == "г") end = word_start + word.size();
      }
    }
  }
  // Refuses days that do not exist, such as day 0 or 31 April. Without a year the test uses a leap
  // year, so 29 February is accepted.
  if (!contracts::CivilDate::from_ymd(date.year.value_or(kLeapYear), date.month, date.day)) {
    return std::nullopt;
  }
  return NamedDateAt{.date = date, .start = 0, .end = end};
}

// Finds a date that closes the text. For «купить хлеб 15 мая» it tries «мая», which has no day,
// then «15 мая», and answers start 22 and end 31.
std::optional<NamedDateAt> trailing_named_date(std::string_view lower) {
  // A named date is four words at most: the start of each of the last four
  // is tried, the nearest first.
  std::size_t before = lower.size();
  for (int words = 0; words < 4; ++words) {
    const std::optional<WhiteSpaceAt> space = rfind_white_space(lower.substr(0, before));
    // With no white space left, the first word begins at 0, and the loop ends after trying it.
    const std::size_t start = space ? space->offset + space->length : 0;
    if (start < before) {
      // The date has to reach the last byte, so words or white space after it rule it out. Offsets
      // from read_named_date count from start, hence the subtraction here and the new absolute
      // ones in the result.
      if (std::optional<NamedDateAt> found = read_named_date(lower.substr(start));
          found && found->end == lower.size() - start) {
        return NamedDateAt{.date = found->date, .start = start, .end = lower.size()};
      }
    }
    if (!space) break;
    before = space->offset;
    // A run of white space counts as one.
    while (before > 0) {
      const std::optional<WhiteSpaceAt> last = rfind_white_space(lower.substr(0, before));
      if (!last || last->offset + last->length != before) break;
      before = last->offset;
    }
  }
  return std::nullopt;
}

// A stated year is taken literally and may give a day before today; only a date without a year is
// moved to its next occurrence.
std::optional<contracts::CivilDate> named_date_on(const NamedDate& date,
                                                  contracts::CivilDate today) {
  if (date.year) return contracts::CivilDate::from_ymd(*date.year, date.month, date.day);
  return next_month_day(date.month, date.day, today);
}

// No current day is known here, so a date without a year stays a NextMonthDay and is not turned
// into a calendar date.
std::optional<When> named_date_at(const NamedDate& date, ClockTime time) {
  if (date.year) {
    const auto on = contracts::CivilDate::from_ymd(*date.year, date.month, date.day);
    if (!on) return std::nullopt;
    return When{DuePhrase::OnDate{.date = *on, .hour = time.hour, .minute = time.minute}};
  }
  if (!contracts::CivilDate::from_ymd(kLeapYear, date.month, date.day)) return std::nullopt;
  return When{DuePhrase::NextMonthDay{
      .month = date.month, .day = date.day, .hour = time.hour, .minute = time.minute}};
}

// The offset is valid in the untrimmed text too, since only its end was cut. For «сдать к » it is
// 11: ten bytes of letters and one blank come before «к».
std::optional<std::size_t> date_preposition_start(std::string_view before) {
  const std::string_view trimmed = unicode::trim_end(before);
  for (const std::string_view word : kDatePrepositions) {
    if (ends_with_phrase(trimmed, word)) return trimmed.size() - word.size();
  }
  return std::nullopt;
}

// Tries a date in front first, bare or after «на», then one at the end. Both «на 15 мая отчёт» and
// «отчёт к 15 мая» give the title «отчёт».
std::optional<TitledNamedDate> split_named_date(std::string_view title) {
  const std::string lower = to_lower(title);
  for (const std::string_view opening : {std::string_view(), std::string_view("на ")}) {
    if (!lower.starts_with(opening)) continue;
    const std::optional<NamedDateAt> named =
        read_named_date(std::string_view(lower).substr(opening.size()));
    // A date that fills the text leaves no title, so this opening is given up.
    if (!named || opening.size() + named->end == lower.size()) continue;
    std::string rest = clean_day_title(map_lower_tail(title, lower, opening.size() + named->end));
    if (rest.empty()) continue;
    return TitledNamedDate{.title = std::move(rest), .date = named->date};
  }
  const std::optional<NamedDateAt> named = trailing_named_date(lower);
  if (!named || named->start == 0) return std::nullopt;
  // Cuts before the preposition when there is one, otherwise «к» or «до» would be left hanging at
  // the end of the title.
  const std::size_t cut = date_preposition_start(std::string_view(lower).substr(0, named->start))
                              .value_or(named->start);
  std::string rest = clean_day_title(map_to_utterance(title, lower, 0, cut));
  if (rest.empty()) return std::nullopt;
  return TitledNamedDate{.title = std::move(rest), .date = named->date};
}

// Reads a text that holds nothing but a time, with an optional day word before it. «завтра в 9:30»
// sets one day ahead and leaves «9:30» for parse_clock_time; a title in the text is not split off
// here.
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
    // «на час» says how long («for an hour»), not when. «в час» does not come this way and is
    // still tried as a clock time.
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
      // Leaving the loop with an empty result is possible when the cut would split a character;
      // the test below then gives up.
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
      // The remainder still begins with the blank; time_and_title cleans it.
      return LeadingTime{.time = *time, .remainder = rest->substr(at)};
    }
  }
  return std::nullopt;
}

// Tries day word, weekday, named date and bare time in that order. A day without a time and title
// after it does not end the search, it only passes on to the next form. Both arguments must be the
// same text, the second in lower case.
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
    // The size test guards the index after it. The blank proves that the weekday is a complete
    // word, and size + 1 then steps over it.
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
  if (const std::optional<NamedDateAt> named = read_named_date(lower);
      named && named->end < lower.size() && lower[named->end] == ' ') {
    if (auto found = time_and_title(cut_at(utterance, named->end + 1))) {
      if (const std::optional<When> when = named_date_at(named->date, found->first)) {
        return TimePhrase{.title = std::move(found->second), .when = *when};
      }
    }
  }
  if (auto found = time_and_title(utterance)) {
    return TimePhrase{
        .title = std::move(found->second),
        .when = {DuePhrase::NextClock{.hour = found->first.hour, .minute = found->first.minute}}};
  }
  return std::nullopt;
}

// Expects matches found in this same lower-case text and uses only the first. What stands before
// the time is the head, and its end is searched for a weekday, a day word with a preposition, a
// named date and a bare day word, in that order. If none fits, the whole head is the title.
std::optional<TimePhrase> parse_trailing_day_phrase(std::string_view utterance,
                                                    std::string_view lower,
                                                    std::span<const ClockMatch> matches) {
  if (matches.empty()) return std::nullopt;
  const ClockTime time = matches.front().time;
  // The tail is measured from the end of the lower-case text, so the difference is where the head
  // stops.
  const std::size_t ending = lower.size() - matches.front().tail.size();
  const std::string_view head = unicode::trim(map_to_utterance(utterance, lower, 0, ending));
  // The head is lowered anew because it was cut and trimmed: offsets found in this copy can be
  // mapped back onto the head, those of the full text cannot.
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
    // An empty title rejects only this reading; the forms below still get their turn.
    if (title.empty()) continue;
    return TimePhrase{.title = std::move(title), .when = day_at(day.value, time)};
  }

  if (const std::optional<NamedDateAt> named = trailing_named_date(head_lower);
      named && named->start > 0) {
    const std::size_t cut =
        date_preposition_start(std::string_view(head_lower).substr(0, named->start))
            .value_or(named->start);
    // head_before counts bytes from the end, so the offset from the start is turned round. With 31
    // bytes and a cut at 20, the last 11 are dropped.
    std::string title = head_before(head_lower.size() - cut);
    const std::optional<When> when = named_date_at(named->date, time);
    if (!title.empty() && when) return TimePhrase{.title = std::move(title), .when = *when};
  }

  // The last word after the last white space.
  std::optional<std::size_t> last_space;
  if (const std::optional<WhiteSpaceAt> space = rfind_white_space(head_lower)) {
    last_space = space->offset + space->length;
  }
  if (last_space) {
    const std::string_view last_word = std::string_view(head_lower).substr(*last_space);
    for (const DayWord& day : kLeadingDayWords) {
      // The table's phrases carry a blank after the word, which has to go before a whole word can
      // be compared.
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

// Handles a day said after the time, as in «позвонить в 9:30 завтра». It cuts the day off, lets
// parse_trailing_day_phrase read the rest and replaces the resulting NextClock with the day that
// was cut off.
std::optional<TimePhrase> parse_time_then_day(std::string_view utterance, std::string_view lower) {
  const std::string_view trimmed = unicode::trim(trim_end_chars(unicode::trim(lower), ".,;:"));
  for (const DayWord& day : kLeadingDayWords) {
    const std::string_view word = unicode::trim(day.phrase);
    if (!ends_with_phrase(trimmed, word) || trimmed.size() == word.size()) continue;
    // The trimmed text is a view into the lower-case one, so the pointer difference is the number
    // of bytes trimmed in front. Adding it turns the offset into one for the full text.
    const std::size_t end =
        static_cast<std::size_t>(trimmed.data() - lower.data()) + trimmed.size() - word.size();
    const std::string_view head = unicode::trim(map_to_utterance(utterance, lower, 0, end));
    const std::string head_lower = to_lower(head);
    // Matches must be searched again in the shortened head, because the callee measures their
    // tails from the end of the text it is given.
    const std::vector<ClockMatch> matches = clock_matches(head_lower);
    auto found = parse_trailing_day_phrase(head, head_lower, matches);
    // A head that names a day of its own («в пятницу в 9 завтра») is no
    // time of this day.
    if (!found) return std::nullopt;
    const auto* clock = std::get_if<DuePhrase::NextClock>(&found->when.v);
    if (clock == nullptr) return std::nullopt;
    // Here 9:30 with «завтра» becomes DaysAhead with 1, 9 and 30. The pointer clock looks into the
    // value being replaced: the right side is complete before the assignment, and clock must not
    // be used after it.
    found->when = day_at(day.value, ClockTime{.hour = clock->hour, .minute = clock->minute});
    return found;
  }
  // No day word closed the text, so a named date is tried the same way. It needs words before it,
  // since the title and time must come from there.
  const std::optional<NamedDateAt> named = trailing_named_date(trimmed);
  if (!named || named->start == 0) return std::nullopt;
  const std::size_t cut =
      date_preposition_start(trimmed.substr(0, named->start)).value_or(named->start);
  const std::size_t end = static_cast<std::size_t>(trimmed.data() - lower.data()) + cut;
  const std::string_view head = unicode::trim(map_to_utterance(utterance, lower, 0, end));
  const std::string head_lower = to_lower(head);
  const std::vector<ClockMatch> matches = clock_matches(head_lower);
  std::optional<TimePhrase> found = parse_trailing_day_phrase(head, head_lower, matches);
  if (!found) return std::nullopt;
  const auto* clock = std::get_if<DuePhrase::NextClock>(&found->when.v);
  // Anything but NextClock means the head already named its own day, and two days for one time are
  // refused.
  if (clock == nullptr) return std::nullopt;
  const std::optional<When> when =
      named_date_at(named->date, ClockTime{.hour = clock->hour, .minute = clock->minute});
  if (!when) return std::nullopt;
  found->when = *when;
  return found;
}

}  // namespace kova::core
