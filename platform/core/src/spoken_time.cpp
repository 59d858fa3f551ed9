#include "kova/core/spoken_time.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/core/spoken_duration.h"
#include "kova/core/text.h"
#include "kova/core/voice_settings.h"
#include "word_table.h"

namespace kova::core {
namespace {

namespace unicode = base::unicode;
using contracts::CivilDate;
using contracts::OffsetDateTime;
using contracts::Timestamp;

constexpr std::int64_t kSecondsPerDay = 86400;

bool is_any_of(std::string_view word, std::span<const std::string_view> words) noexcept {
  return std::ranges::find(words, word) != words.end();
}

bool holds_any_of(std::span<const std::string_view> words,
                  std::span<const std::string_view> wanted) noexcept {
  return std::ranges::any_of(words, [&](std::string_view w) { return is_any_of(w, wanted); });
}

// ---- Clock times -----------------------------------------------------------

constexpr std::array<std::string_view, 12> kMinuteOrSecondWords{
    "second", "seconds", "minute", "minutes", "минут",   "минута",
    "минуту", "минуты",  "секунд", "секунда", "секунду", "секунды",
};
constexpr std::array<std::string_view, 5> kHourWords{"hour", "hours", "час", "часа", "часов"};
constexpr std::array<std::string_view, 2> kEveningWords{"вечера", "вечером"};
constexpr std::array<std::string_view, 12> kFillerWords{
    "дня",   "часа",  "утра",   "днём",   "днем",   "часов",
    "минут", "утром", "минуты", "минута", "вечера", "вечером",
};

struct ValueWord {
  std::string_view word;
  std::uint8_t value;
};

constexpr auto kHourValueWords = std::to_array<ValueWord>({
    {"ноль", 0},          {"zero", 0},         {"час", 1},           {"один", 1},
    {"one", 1},           {"два", 2},          {"две", 2},           {"two", 2},
    {"три", 3},           {"three", 3},        {"четыре", 4},        {"four", 4},
    {"пять", 5},          {"five", 5},         {"шесть", 6},         {"six", 6},
    {"семь", 7},          {"seven", 7},        {"восемь", 8},        {"eight", 8},
    {"девять", 9},        {"nine", 9},         {"десять", 10},       {"ten", 10},
    {"одиннадцать", 11},  {"eleven", 11},      {"двенадцать", 12},   {"twelve", 12},
    {"тринадцать", 13},   {"thirteen", 13},    {"четырнадцать", 14}, {"fourteen", 14},
    {"пятнадцать", 15},   {"fifteen", 15},     {"шестнадцать", 16},  {"sixteen", 16},
    {"семнадцать", 17},   {"seventeen", 17},   {"восемнадцать", 18}, {"eighteen", 18},
    {"девятнадцать", 19}, {"nineteen", 19},    {"двадцать", 20},     {"twenty", 20},
    {"двадцатьодин", 21}, {"twentyone", 21},   {"двадцатьдва", 22},  {"twentytwo", 22},
    {"двадцатьтри", 23},  {"twentythree", 23},
});

constexpr auto kMinuteValueWords = std::to_array<ValueWord>({
    {"ноль", 0},
    {"zero", 0},
    {"пять", 5},
    {"five", 5},
    {"десять", 10},
    {"ten", 10},
    {"пятнадцать", 15},
    {"fifteen", 15},
    {"двадцать", 20},
    {"twenty", 20},
    {"тридцать", 30},
    {"thirty", 30},
    {"сорок", 40},
    {"forty", 40},
    {"сорокпять", 45},
    {"fortyfive", 45},
    {"пятьдесят", 50},
    {"fifty", 50},
});

// Words after «двадцать» that make the hours 21 to 23.
constexpr auto kSecondHourWords = std::to_array<ValueWord>({
    {"один", 21},
    {"one", 21},
    {"два", 22},
    {"две", 22},
    {"two", 22},
    {"три", 23},
    {"three", 23},
});

constexpr std::string_view kTwenty = "двадцать";

// ASCII decimal digits (at least one) below `limit`.
std::optional<std::uint8_t> digits_below(std::string_view word, unsigned limit) noexcept {
  if (word.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value >= limit) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

template <std::size_t N>
std::optional<std::uint8_t> word_value(const std::array<ValueWord, N>& table,
                                       std::string_view word) noexcept {
  for (const ValueWord& entry : table) {
    if (entry.word == word) return entry.value;
  }
  return std::nullopt;
}

std::optional<std::uint8_t> hour_word(std::string_view word) noexcept {
  if (const auto digits = digits_below(word, 24)) return digits;
  return word_value(kHourValueWords, word);
}

std::optional<std::uint8_t> minute_word(std::string_view word) noexcept {
  if (const auto digits = digits_below(word, 60)) return digits;
  return word_value(kMinuteValueWords, word);
}

std::optional<std::uint8_t> second_hour_word(std::string_view word) noexcept {
  return word_value(kSecondHourWords, word);
}

bool is_zero_or_sharp(std::string_view word) noexcept {
  return word == "ноль" || word == "ровно";
}

// One half of "9:30": an unsigned number of at most 255, optionally after '+'.
std::optional<unsigned> separator_half(std::string_view half) noexcept {
  half = unicode::trim(half);
  if (half.starts_with('+')) half.remove_prefix(1);
  if (half.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : half) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return std::nullopt;
  }
  return value;
}

std::optional<ClockTime> clock_from_separator(std::string_view text, std::size_t at) noexcept {
  const auto hour = separator_half(text.substr(0, at));
  const auto minute = separator_half(text.substr(at + 1));
  if (!hour || !minute || *hour >= 24 || *minute >= 60) return std::nullopt;
  return ClockTime{.hour = static_cast<std::uint8_t>(*hour),
                   .minute = static_cast<std::uint8_t>(*minute)};
}

std::optional<ClockTime> clock_from_words(std::span<const std::string_view> words) {
  const bool evening = holds_any_of(words, kEveningWords);
  std::vector<std::string_view> tokens;
  tokens.reserve(words.size());
  for (const std::string_view word : words) {
    if (!is_any_of(word, kFillerWords)) tokens.push_back(word);
  }

  std::optional<std::uint8_t> hour;
  std::optional<std::uint8_t> minute;
  switch (tokens.size()) {
    case 1:
      hour = hour_word(tokens[0]);
      minute = 0;
      break;
    case 2:
      if (tokens[1] == "час" || is_zero_or_sharp(tokens[1])) {
        hour = hour_word(tokens[0]);
        minute = 0;
      } else if (tokens[0] == kTwenty) {
        hour = second_hour_word(tokens[1]);
        minute = 0;
      } else {
        hour = hour_word(tokens[0]);
        minute = minute_word(tokens[1]);
      }
      break;
    case 3:
      if (tokens[1] == "ноль" && tokens[2] == "ноль") {
        hour = hour_word(tokens[0]);
        minute = 0;
      } else if (tokens[0] == kTwenty) {
        hour = second_hour_word(tokens[1]);
        minute =
            is_zero_or_sharp(tokens[2]) ? std::optional<std::uint8_t>(0) : minute_word(tokens[2]);
      }
      break;
    case 4:
      if (tokens[0] == kTwenty && tokens[2] == "ноль" && tokens[3] == "ноль") {
        hour = second_hour_word(tokens[1]);
        minute = 0;
      }
      break;
    default:
      break;
  }
  if (!hour || !minute) return std::nullopt;
  if (evening && *hour >= 1 && *hour <= 11) *hour += 12;
  return ClockTime{.hour = *hour, .minute = *minute};
}

// ---- Relative durations ----------------------------------------------------

// A duration in the text: a half hour said whole, a clock duration, then a
// calendar duration.
std::optional<DuePhrase> duration_due_of(std::span<const std::string_view> words) {
  if (const auto seconds = half_hours_of(words)) {
    return DuePhrase{DuePhrase::AfterSeconds{.seconds = static_cast<std::int64_t>(*seconds)}};
  }
  if (const auto seconds = clock_duration_of(words)) {
    return DuePhrase{DuePhrase::AfterSeconds{.seconds = static_cast<std::int64_t>(*seconds)}};
  }
  if (const auto span = calendar_duration_of(words)) {
    return DuePhrase{DuePhrase::CalendarOffset{.months = static_cast<std::int32_t>(span->months),
                                               .days = span->days}};
  }
  return std::nullopt;
}

// duration_due_of the words of normalize_words(lower).
std::optional<DuePhrase> lower_duration_due(std::string_view lower) {
  const std::optional<DurationWords> words = duration_words(lower);
  if (!words) return std::nullopt;
  return duration_due_of(words->view());
}

// parse_duration_due of the part of `text` whose lower-case copy is the part
// of `lower` (to_lower of `text`) from `from` on, a character's start.
std::optional<DuePhrase> duration_due_after(std::string_view text, std::string_view lower,
                                            std::size_t from, bool by_char) {
  if (!by_char) return parse_duration_due(map_lower_tail(text, lower, from));
  // A text that lowers character by character has the copy of its end in
  // the end of its copy.
  return lower_duration_due(lower.substr(from));
}

// After «на» a clock time is meant as one («на 9:30»), except «на час».
bool counts_after_na(std::string_view rest) {
  return rest == "час" || !parse_clock_time(rest);
}

std::string relative_due_title(std::string_view text) {
  return std::string(unicode::trim(trim_end_chars(text, ".,;:")));
}

// ---- Calendar arithmetic ---------------------------------------------------

std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::int64_t floor_mod(std::int64_t a, std::int64_t b) noexcept {
  return a - floor_div(a, b) * b;
}

unsigned days_in_month(std::int64_t year, unsigned month) noexcept {
  static constexpr std::array<unsigned, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Now on the local wall clock: whole seconds since the epoch as if the local
// time were UTC, and the sub-second part. An instant inside a leap second is
// read as the last moment of the second before it: it still belongs to its
// day, and arithmetic on it lands on ordinary seconds.
struct LocalClock {
  std::int64_t utc_seconds = 0;
  std::uint32_t nanos = 0;
  std::int64_t local_seconds = 0;
  std::int64_t local_day = 0;
  std::int64_t second_of_day = 0;
};

LocalClock local_clock(LocalNow now) noexcept {
  LocalClock clock;
  clock.utc_seconds = now.utc.seconds();
  clock.nanos = now.utc.nanos();
  if (clock.nanos >= Timestamp::kNanosPerSecond) clock.nanos = Timestamp::kNanosPerSecond - 1;
  clock.local_seconds = clock.utc_seconds + now.offset_seconds;
  clock.local_day = floor_div(clock.local_seconds, kSecondsPerDay);
  clock.second_of_day = floor_mod(clock.local_seconds, kSecondsPerDay);
  return clock;
}

std::optional<OffsetDateTime> at_utc(std::int64_t utc_seconds, std::uint32_t nanos,
                                     LocalNow now) noexcept {
  const auto instant = Timestamp::from_parts(utc_seconds, nanos);
  if (!instant) return std::nullopt;
  return OffsetDateTime{.utc = *instant, .offset_seconds = now.offset_seconds};
}

// The local date `day` (days since the epoch) at h:m:00, in UTC.
std::optional<OffsetDateTime> local_day_at(std::int64_t day, std::uint8_t hour, std::uint8_t minute,
                                           LocalNow now) noexcept {
  if (hour >= 24 || minute >= 60) return std::nullopt;
  if (!CivilDate::from_days_since_epoch(day)) return std::nullopt;
  const std::int64_t local = day * kSecondsPerDay + hour * 3600 + minute * 60;
  return at_utc(local - now.offset_seconds, 0, now);
}

std::optional<OffsetDateTime> days_ahead(std::int64_t days, std::uint8_t hour, std::uint8_t minute,
                                         LocalNow now) noexcept {
  std::int64_t day = 0;
  if (__builtin_add_overflow(local_clock(now).local_day, days, &day)) return std::nullopt;
  return local_day_at(day, hour, minute, now);
}

std::optional<OffsetDateTime> resolve(const DuePhrase::AfterSeconds& due, LocalNow now) noexcept {
  if (due.seconds < 0) return std::nullopt;
  const LocalClock clock = local_clock(now);
  std::int64_t seconds = 0;
  if (__builtin_add_overflow(clock.utc_seconds, due.seconds, &seconds)) return std::nullopt;
  return at_utc(seconds, clock.nanos, now);
}

std::optional<OffsetDateTime> resolve(const DuePhrase::CalendarOffset& due, LocalNow now) noexcept {
  if (due.months < 0) return std::nullopt;
  const LocalClock clock = local_clock(now);
  std::int64_t utc = clock.utc_seconds;
  if (due.months > 0) {
    const auto today = CivilDate::from_days_since_epoch(clock.local_day);
    if (!today) return std::nullopt;
    const std::int64_t months =
        std::int64_t{today->year()} * 12 + (today->month() - 1) + due.months;
    const std::int64_t year = floor_div(months, 12);
    const auto month = static_cast<unsigned>(floor_mod(months, 12) + 1);
    const auto day = std::min(today->day(), days_in_month(year, month));
    const auto target = CivilDate::from_ymd(year, month, day);
    if (!target) return std::nullopt;
    utc = target->days_since_epoch() * kSecondsPerDay + clock.second_of_day - now.offset_seconds;
  }
  return at_utc(utc + std::int64_t{due.days} * kSecondsPerDay, clock.nanos, now);
}

std::optional<OffsetDateTime> resolve(const DuePhrase::NextClock& due, LocalNow now) noexcept {
  const auto today = days_ahead(0, due.hour, due.minute, now);
  if (!today) return std::nullopt;
  // The clock time has whole seconds, so it is later than now only when its
  // second is later than now's (equal is not later).
  if (today->utc.seconds() > local_clock(now).utc_seconds) return today;
  return at_utc(today->utc.seconds() + kSecondsPerDay, 0, now);
}

std::optional<OffsetDateTime> resolve(const DuePhrase::DaysAhead& due, LocalNow now) noexcept {
  return days_ahead(due.days, due.hour, due.minute, now);
}

std::optional<OffsetDateTime> resolve(const DuePhrase::OnDate& due, LocalNow now) noexcept {
  return local_day_at(due.date.days_since_epoch(), due.hour, due.minute, now);
}

std::optional<OffsetDateTime> resolve(const DuePhrase::NextWeekday& due, LocalNow now) noexcept {
  if (due.weekday > 6) return std::nullopt;
  // 1970-01-01 was a Thursday (3, counting from Monday as 0).
  const std::int64_t today = floor_mod(local_clock(now).local_day + 3, 7);
  std::int64_t ahead = std::int64_t{due.weekday} - today;
  if (ahead <= 0) ahead += 7;
  return days_ahead(ahead, due.hour, due.minute, now);
}

std::optional<OffsetDateTime> resolve(const DuePhrase::NextMonthDay& due, LocalNow now) noexcept {
  const auto today = CivilDate::from_days_since_epoch(local_clock(now).local_day);
  if (!today) return std::nullopt;
  const std::optional<CivilDate> date = next_month_day(due.month, due.day, *today);
  if (!date) return std::nullopt;
  return local_day_at(date->days_since_epoch(), due.hour, due.minute, now);
}

// Every word a clock time may hold but digits and separators, sorted.
constexpr auto kClockWords = [] {
  std::array<std::string_view,
             kFillerWords.size() + kHourValueWords.size() + kMinuteValueWords.size() + 1>
      all{};
  std::size_t at = 0;
  for (const std::string_view word : kFillerWords) all[at++] = word;
  for (const ValueWord& entry : kHourValueWords) all[at++] = entry.word;
  for (const ValueWord& entry : kMinuteValueWords) all[at++] = entry.word;
  all[at++] = "ровно";
  std::ranges::sort(all);
  return all;
}();

constexpr std::size_t kLongestClockWord =
    std::ranges::max(kClockWords, {}, &std::string_view::size).size();

bool is_separator_char(char c) noexcept {
  return (c >= '0' && c <= '9') || c == '+' || c == ':' || c == '.';
}

// False when a word of `text` (split at white space) is neither made of
// digits, '+', ':' and '.' nor a word of the clock tables: no clock time
// holds one, read by separator or by words (the second hour words, «час»
// and «ноль» are hour words). The text is read no further than that word.
bool words_may_tell_time(std::string_view text) noexcept {
  std::size_t start = 0;
  bool in_word = false;
  bool separators = true;  // the word so far
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t length = 1;
    bool blank = true;
    if (pos < text.size()) {
      const auto byte = static_cast<unsigned char>(text[pos]);
      if (byte < 0x80) {
        blank = byte == ' ' || (byte >= 0x09 && byte <= 0x0D);
      } else {
        const base::utf8::Decoded decoded = base::utf8::decode(text, pos);
        length = decoded.length;
        blank = unicode::is_white_space(decoded.scalar);
      }
    }
    if (!blank) {
      if (!in_word) {
        start = pos;
        in_word = true;
        separators = true;
      }
      separators = separators && is_separator_char(text[pos]);
      if (!separators && pos + length - start > kLongestClockWord) return false;
    } else if (in_word) {
      in_word = false;
      if (!separators && !word_table::holds<kClockWords>(text.substr(start, pos - start))) {
        return false;
      }
    }
    pos += length;
  }
  return true;
}

}  // namespace

std::optional<ClockTime> parse_clock_time(std::string_view text) {
  text = unicode::trim(trim_end_chars(unicode::trim(text), "!.?"));
  if (!words_may_tell_time(text)) return std::nullopt;

  const std::vector<std::string_view> words = split_words(text);
  if (holds_any_of(words, kMinuteOrSecondWords) && !holds_any_of(words, kHourWords)) {
    return std::nullopt;
  }
  if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    return clock_from_separator(text, colon);
  }
  if (const std::size_t dot = text.find('.'); dot != std::string_view::npos) {
    return clock_from_separator(text, dot);
  }
  return clock_from_words(words);
}

std::optional<DuePhrase> parse_duration_due(std::string_view text) {
  return lower_duration_due(to_lower(text));
}

std::optional<DuePhrase> parse_lower_duration_due(std::string_view lower) {
  return lower_duration_due(lower);
}

std::vector<ClockMatch> clock_matches(std::string_view lower) {
  static constexpr std::array<std::string_view, 6> kMarkers{" в ", " на ", " at ",
                                                            " в",  " на",  " at"};
  // A marker without its closing space found where the one with it was is
  // followed by that space and the same rest, which the clock reader trims
  // alike: its reading is the other's.
  constexpr std::size_t kSpaced = kMarkers.size() / 2;
  std::array<std::size_t, kSpaced> spaced_at{};
  std::array<std::optional<ClockTime>, kSpaced> spaced_time{};
  std::vector<ClockMatch> matches;
  for (std::size_t i = 0; i < kMarkers.size(); ++i) {
    const std::string_view marker = kMarkers[i];
    const std::size_t at = rfind_text(lower, marker);
    if (i < kSpaced) spaced_at[i] = at;
    if (at == std::string_view::npos) continue;
    const std::optional<ClockTime> time = i >= kSpaced && spaced_at[i - kSpaced] == at
                                              ? spaced_time[i - kSpaced]
                                              : parse_clock_time(lower.substr(at + marker.size()));
    if (i < kSpaced) spaced_time[i] = time;
    if (time) matches.push_back(ClockMatch{.tail = lower.substr(at), .time = *time});
  }
  std::ranges::stable_sort(matches, [](const ClockMatch& a, const ClockMatch& b) {
    return a.tail.size() > b.tail.size();
  });
  return matches;
}

std::optional<TitledDue> split_relative_duration(std::string_view text, std::string_view lower) {
  static constexpr std::array<std::string_view, 3> kLeadingWords{"через ", "in ", "на "};
  for (const std::string_view word : kLeadingWords) {
    if (!lower.starts_with(word)) continue;
    const std::string_view rest_lower = unicode::trim(lower.substr(word.size()));
    if (word == "на " && !counts_after_na(rest_lower)) continue;
    const std::size_t after_word = map_to_utterance(text, lower, 0, word.size()).size();
    if (auto split = split_leading_duration(text, after_word)) return split;
    if (auto due = duration_due_after(text, lower, word.size(), lowers_char_by_char(text))) {
      return TitledDue{.title = {}, .due = *due};
    }
  }

  static constexpr std::array<std::string_view, 3> kInnerWords{" через ", " in ", " на "};
  const bool by_char = lowers_char_by_char(text);
  for (const std::string_view word : kInnerWords) {
    const std::size_t at = rfind_text(lower, word);
    if (at == std::string_view::npos) continue;
    const std::size_t after = at + word.size();
    if (word == " на " && !counts_after_na(unicode::trim(lower.substr(after)))) continue;
    if (auto due = duration_due_after(text, lower, after, by_char)) {
      return TitledDue{.title = relative_due_title(map_to_utterance(text, lower, 0, at)),
                       .due = *due};
    }
  }
  return std::nullopt;
}

std::optional<TitledDue> split_leading_duration(std::string_view text, std::size_t pos) {
  if (!base::utf8::is_char_boundary(text, pos)) return std::nullopt;
  const std::string_view rest = unicode::trim(text.substr(pos));
  // The ends of the first words: no duration runs longer than the duration
  // readers take, so a long text costs no more than a short one. They are
  // found as the words are read, and the bounded lists below are kept on
  // the stack.
  constexpr std::size_t kMaxLeadingWords = kMaxDurationWords;
  std::array<std::size_t, kMaxLeadingWords> ends{};
  std::size_t end_count = 0;
  const base::utf8::Scalars scalars(rest);
  auto next = scalars.begin();
  bool in_word = false;
  const auto find_next_end = [&]() noexcept {
    for (; end_count < kMaxLeadingWords && next != scalars.end(); ++next) {
      const bool blank = unicode::is_white_space(*next);
      const bool ends_word = blank && in_word;
      in_word = !blank;
      if (ends_word) {
        ends[end_count++] = next.offset();
        ++next;
        return true;
      }
    }
    return false;
  };
  // The longest duration wins, so «час и двадцать минут позвонить» is an
  // hour and twenty minutes, not an hour titled «и двадцать минут позвонить».
  // Each run of leading words ends at white space, which stays a blank in
  // the duration text: a run's words are the first ones of the duration
  // text of the longest run, as many as end within its characters. That
  // text is made a word of the utterance at a time (each after the first
  // opens with its blank, which becomes one space), while each lowers
  // character by character, and its words are kept up to the first that no
  // duration holds, or that is one more than any duration has: no run that
  // takes it reads as a duration, nor does any longer run, so the words
  // after it are not read.
  std::string normalized;
  // Where each word kept begins in `normalized` and its size: the text
  // grows while they are read, so its views are taken when it is whole.
  std::array<std::pair<std::size_t, std::size_t>, kMaxDurationWords + 1> places{};
  std::size_t word_count = 0;
  std::size_t usable = 0;  // the words a duration may be read from
  bool by_char = true;
  bool settled = false;
  std::size_t at = 0;  // where the next word of `normalized` may begin
  while (!settled && find_next_end()) {
    const std::size_t from = end_count == 1 ? 0 : ends[end_count - 2];
    const std::string_view piece = rest.substr(from, ends[end_count - 1] - from);
    if (!lowers_char_by_char(piece)) {
      by_char = false;
      break;
    }
    append_lowered_words(normalized, piece);
    while (at < normalized.size()) {
      const std::size_t space = normalized.find(' ', at);
      const std::size_t end = space == std::string::npos ? normalized.size() : space;
      if (end > at) {
        places[word_count++] = {at, end - at};
        if (usable == kMaxDurationWords ||
            !is_duration_word(std::string_view(normalized).substr(at, end - at))) {
          settled = true;
          break;
        }
        ++usable;
      }
      at = end + 1;
    }
  }
  if (end_count == 0) return std::nullopt;
  if (by_char) {
    // No duration is read from no words.
    if (usable == 0) return std::nullopt;
    std::array<std::string_view, kMaxDurationWords + 1> words{};
    std::array<std::size_t, kMaxDurationWords + 1> word_ends{};  // in characters
    std::size_t chars = 0;
    std::size_t counted = 0;
    for (std::size_t i = 0; i < word_count; ++i) {
      const auto [start, size] = places[i];
      words[i] = std::string_view(normalized).substr(start, size);
      const std::size_t end = start + size;
      chars += base::utf8::count(std::string_view(normalized).substr(counted, end - counted));
      counted = end;
      word_ends[i] = chars;
    }
    std::array<std::size_t, kMaxLeadingWords> end_chars{};
    chars = 0;
    counted = 0;
    for (std::size_t i = 0; i < end_count; ++i) {
      chars += base::utf8::count(rest.substr(counted, ends[i] - counted));
      counted = ends[i];
      end_chars[i] = chars;
    }
    const std::span<const std::size_t> taken_ends = std::span(word_ends).first(word_count);
    for (std::size_t i = end_count; i-- > 0;) {
      const auto taken = static_cast<std::size_t>(
          std::ranges::upper_bound(taken_ends, end_chars[i]) - taken_ends.begin());
      if (taken > usable) continue;
      const std::string_view title = unicode::trim(rest.substr(ends[i]));
      if (title.empty()) continue;
      if (auto due = duration_due_of(std::span(words).first(taken))) {
        return TitledDue{.title = std::string(title), .due = *due};
      }
    }
    return std::nullopt;
  }
  // A word the copy of which depends on its neighbours: each run is read
  // on its own. That word holds "Σ" or "İ", whose copies hold a Greek
  // letter or a Latin "i" at the end of a word or before a combining dot,
  // which no duration word has: no run that takes it is a duration, and
  // only the runs before it are read.
  for (std::size_t i = end_count - 1; i-- > 0;) {
    const std::string_view title = unicode::trim(rest.substr(ends[i]));
    if (title.empty()) continue;
    if (auto due = parse_duration_due(unicode::trim(rest.substr(0, ends[i])))) {
      return TitledDue{.title = std::string(title), .due = *due};
    }
  }
  return std::nullopt;
}

std::optional<CivilDate> next_month_day(unsigned month, unsigned day, CivilDate today) {
  // Of any eight years running, one has every day of the year but across a
  // century that is not a leap year.
  for (std::int64_t year = today.year(); year <= std::int64_t{today.year()} + 8; ++year) {
    const std::optional<CivilDate> date = CivilDate::from_ymd(year, month, day);
    if (date && *date >= today) return date;
  }
  return std::nullopt;
}

std::optional<OffsetDateTime> resolve_routing_time(const DuePhrase& due, LocalNow now) {
  return std::visit([&](const auto& alternative) { return resolve(alternative, now); }, due.v);
}

}  // namespace kova::core
