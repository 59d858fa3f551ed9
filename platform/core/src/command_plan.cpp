// plan_command: the order in which the phrase families are tried, and the
// text and due rules they share.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "command_families.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/core/command.h"
#include "kova/core/day_phrase.h"
#include "kova/core/quick_command.h"
#include "kova/core/section_phrase.h"
#include "kova/core/spoken_time.h"
#include "kova/core/text.h"
#include "kova/core/voice_settings.h"
#include "kova/core/wake_word.h"
#include "weekday_words.h"
#include "word_table.h"

namespace kova::core {
namespace {

namespace unicode = base::unicode;
namespace utf8 = base::utf8;
using namespace commands;

// Trailing punctuation ignored around a bare due.
constexpr std::string_view kDuePunctuation = ".,;:!?";

struct DayPhrase {
  std::string_view phrase;
  std::uint8_t days;
  bool deadline = false;  // "к ..." or "до ...": by that day, not on it
};

// Days named without a weekday, longest first.
constexpr std::array<DayPhrase, 8> kDayPhrases = {{{"на послезавтра", 2},
                                                   {"к послезавтра", 2, true},
                                                   {"до послезавтра", 2, true},
                                                   {"на завтра", 1},
                                                   {"к завтра", 1, true},
                                                   {"до завтра", 1, true},
                                                   {"послезавтра", 2},
                                                   {"завтра", 1}}};

// A due change also takes a weekday after «на» («перенеси на пятницу»).
constexpr auto kWeekdaysWithNa = std::to_array<WeekdayWord>({{"на понедельник", 0},
                                                             {"на вторник", 1},
                                                             {"на среду", 2},
                                                             {"на четверг", 3},
                                                             {"на пятницу", 4},
                                                             {"на субботу", 5},
                                                             {"на воскресенье", 6}});

// The weekdays a due names: with «в», then with «на».
constexpr auto kWeekdayPhrases = [] {
  std::array<WeekdayWord, kWeekdaysWithV.size() + kWeekdaysWithNa.size()> all{};
  const auto after_v = std::ranges::copy(kWeekdaysWithV, all.begin()).out;
  std::ranges::copy(kWeekdaysWithNa, after_v);
  return all;
}();

// The byte length of the first word of `text` (up to its first white space).
std::size_t first_word_end(std::string_view text) noexcept {
  return find_white_space(text).offset;
}

bool white_space_before(std::string_view text, std::size_t pos) noexcept {
  return pos > 0 && unicode::is_white_space(commands::scalar_ending_at(text, pos));
}

// A calendar date word: year (optional sign), month and day as numbers; the
// date must exist.
std::optional<contracts::CivilDate> date_word(std::string_view word) {
  if (word.empty() || first_word_end(word) != word.size()) return std::nullopt;
  const auto date = contracts::parse_date_relaxed(word);
  if (!date) return std::nullopt;
  return *date;
}

// "YYYY-MM-DD в 10:30 title": the date word, then a clock prefix after "в",
// "на" or "at", then the title.
std::optional<TitledDue> leading_date_due(std::string_view text) {
  const std::size_t end = first_word_end(text);
  const std::optional<contracts::CivilDate> date = date_word(text.substr(0, end));
  if (!date) return std::nullopt;
  const std::optional<LeadingTime> time = split_leading_time(unicode::trim_start(text.substr(end)));
  if (!time) return std::nullopt;
  const std::string_view title = clean_title(time->remainder);
  if (title.empty()) return std::nullopt;
  return TitledDue{std::string(title),
                   DuePhrase{DuePhrase::OnDate{*date, time->time.hour, time->time.minute}}};
}

// "title YYYY-MM-DD в 10:30": the first trailing clock phrase, after a date
// word that ends the text before it.
std::optional<TitledDue> trailing_clock_after_date(std::string_view text, std::string_view lower,
                                                   std::span<const ClockMatch> matches) {
  if (matches.empty()) return std::nullopt;
  const ClockMatch& match = matches.front();
  const auto tail_start = static_cast<std::size_t>(match.tail.data() - lower.data());
  const std::string_view before = unicode::trim(map_to_utterance(text, lower, 0, tail_start));
  const std::optional<WhiteSpaceAt> space = rfind_white_space(before);
  if (!space) return std::nullopt;
  const std::string_view word = before.substr(space->offset + space->length);
  const std::optional<contracts::CivilDate> date = date_word(word);
  if (!date) return std::nullopt;
  const std::string_view title = clean_title(before.substr(0, space->offset));
  if (title.empty()) return std::nullopt;
  return TitledDue{std::string(title),
                   DuePhrase{DuePhrase::OnDate{*date, match.time.hour, match.time.minute}}};
}

// A clock time after a named day: nothing (00:00), or "в 10", "на 9".
std::optional<ClockTime> clock_after_day(std::string_view rest) {
  if (rest.empty()) return ClockTime{};
  if (!rest.starts_with(' ')) return std::nullopt;
  const std::optional<When> when = parse_due_time(unicode::trim(rest));
  if (!when) return std::nullopt;
  const auto* clock = std::get_if<DuePhrase::NextClock>(&when->v);
  if (clock == nullptr) return std::nullopt;
  return ClockTime{clock->hour, clock->minute};
}

// A named day, weekday or date with an optional clock time, and nothing else.
std::optional<SaidDue> named_day_due(std::string_view lower) {
  for (const DayPhrase& day : kDayPhrases) {
    if (!word_table::opens_with(lower, day.phrase)) continue;
    const std::string_view rest = lower.substr(day.phrase.size());
    if (const auto clock = clock_after_day(rest)) {
      return SaidDue{DuePhrase{DuePhrase::DaysAhead{day.days, clock->hour, clock->minute}},
                     rest.empty()};
    }
  }
  for (const WeekdayWord& day : kWeekdayPhrases) {
    if (!word_table::opens_with(lower, day.phrase)) continue;
    const std::string_view rest = lower.substr(day.phrase.size());
    if (const auto clock = clock_after_day(rest)) {
      return SaidDue{DuePhrase{DuePhrase::NextWeekday{day.weekday, clock->hour, clock->minute}},
                     rest.empty()};
    }
  }
  std::string_view dated = lower;
  for (const std::string_view opening : {"на ", "к ", "до "}) {
    if (word_table::opens_with(dated, opening)) {
      dated.remove_prefix(opening.size());
      break;
    }
  }
  if (const std::optional<NamedDateAt> named = read_named_date(dated)) {
    const std::string_view rest = dated.substr(named->end);
    if (const auto clock = clock_after_day(rest)) {
      if (const std::optional<When> when = named_date_at(named->date, *clock)) {
        return SaidDue{*when, rest.empty()};
      }
    }
  }
  const std::size_t end = first_word_end(lower);
  if (const std::optional<contracts::CivilDate> date = date_word(lower.substr(0, end))) {
    const std::string_view rest = lower.substr(end);
    if (const auto clock = clock_after_day(rest)) {
      return SaidDue{DuePhrase{DuePhrase::OnDate{*date, clock->hour, clock->minute}}, rest.empty()};
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view clean_title(std::string_view text) noexcept {
  return unicode::trim(trim_title_punctuation(unicode::trim(text)));
}

std::string_view trim_title_punctuation(std::string_view text) noexcept {
  return trim_end_chars(text, ".,;:");
}

std::optional<TitledDue> split_title_and_due(std::string_view text) {
  if (due_text_fits(text)) return split_lowered_title_and_due(text, to_lower(text));
  const LongDueText long_text = long_due_text(text);
  const std::string_view read = long_text.read();
  std::optional<TitledDue> split = split_lowered_title_and_due(read, to_lower(read));
  // The ends leave no title of the text: the text itself stands for it, as
  // far over every title limit as the title it holds.
  if (split && !long_text.whole()) split->title = long_text.cut;
  return split;
}

std::optional<DuePhrase> bare_due(std::string_view text) {
  std::optional<SaidDue> said = said_bare_due(text);
  if (!said) return std::nullopt;
  return said->due;
}

std::expected<contracts::projects::ProjectName, contracts::projects::ValidationError>
check_project_name(std::string_view text) {
  return contracts::projects::ProjectName::try_new(std::string(text));
}

namespace commands {

std::optional<TitledDue> split_lowered_title_and_due(std::string_view text,
                                                     std::string_view lower) {
  if (auto found = leading_date_due(text)) return found;
  // Both readers of a trailing clock phrase take the same matches.
  const std::vector<ClockMatch> matches = clock_matches(lower);
  if (auto found = trailing_clock_after_date(text, lower, matches)) return found;
  if (auto found = split_relative_duration(text, lower)) return found;
  if (auto found = parse_leading_day_phrase(text, lower)) {
    return TitledDue{std::move(found->title), found->when};
  }
  if (auto found = parse_trailing_day_phrase(text, lower, matches)) {
    return TitledDue{std::move(found->title), found->when};
  }
  if (auto found = parse_time_then_day(text, lower)) {
    return TitledDue{std::move(found->title), found->when};
  }
  return std::nullopt;
}

std::string_view bare_due_text(std::string_view text) noexcept {
  return unicode::trim(trim_end_chars(unicode::trim(text), kDuePunctuation));
}

std::optional<SaidDue> said_bare_due(std::string_view text) {
  const std::string_view trimmed = bare_due_text(text);
  if (trimmed.empty()) return std::nullopt;
  if (due_text_fits(trimmed)) return lowered_bare_due(text, to_lower(text));
  // A due expression alone is a few words: a text too long to read whole
  // even with its padding cut is none.
  const LongDueText long_text = long_due_text(trimmed);
  if (!long_text.whole()) return std::nullopt;
  return lowered_bare_due(long_text.cut, to_lower(long_text.cut));
}

std::optional<SaidDue> lowered_bare_due(std::string_view text, std::string_view whole_lower) {
  const std::string_view trimmed = bare_due_text(text);
  if (trimmed.empty() || !due_text_fits(trimmed)) return std::nullopt;
  // What trimming takes off both ends is white space and ASCII, which lower
  // to themselves; a sigma at either end of the rest sees past them only
  // case-ignorable dots and colons, then no cased letter, as at the end.
  const auto before = static_cast<std::size_t>(trimmed.data() - text.data());
  const std::size_t after = text.size() - before - trimmed.size();
  const std::string_view lower = whole_lower.substr(before, whole_lower.size() - before - after);
  if (std::optional<When> when = parse_due_time(lower)) return SaidDue{*when};
  if (std::optional<TitledDue> split = split_relative_duration(trimmed, lower);
      split && unicode::trim(split->title).empty()) {
    return SaidDue{split->due};
  }
  return named_day_due(lower);
}

bool due_text_fits(std::string_view text) noexcept {
  // A character takes a byte at least, and trimming only shortens: a text
  // of no more bytes than the limit fits without counting.
  if (text.size() <= kDueTextMaxChars) return true;
  // Nor does a part take more than four bytes: a longer text is too long
  // without counting either.
  const std::string_view trimmed = unicode::trim(text);
  if (trimmed.size() > 4 * kDueTextMaxChars) return false;
  return utf8::count_up_to(trimmed, kDueTextMaxChars) <= kDueTextMaxChars;
}

namespace {

// Of a run of padding longer than twice this many characters, this many at
// each end are kept.
constexpr std::size_t kKeptPaddingChars = 151;
// The characters read at each end of a text too long to read whole.
constexpr std::size_t kDueEndChars = 480;
static_assert(2 * kDueEndChars + 1 <= kDueTextMaxChars);

enum class Padding : std::uint8_t { None, Blank, Punctuation };

// Blanks and the punctuation that trim_title_punctuation takes off: each is
// trimmed off a title as a run of any mix of its kind.
Padding padding_of(char32_t c) noexcept {
  if (unicode::is_white_space(c)) return Padding::Blank;
  if (c == U'.' || c == U',' || c == U';' || c == U':') return Padding::Punctuation;
  return Padding::None;
}

std::string cut_padding_runs(std::string_view text) {
  std::string out;
  std::size_t copied = 0;  // the bytes of `text` before this are in `out`
  std::size_t pos = 0;
  while (pos < text.size()) {
    const utf8::Decoded first = utf8::decode(text, pos);
    const Padding kind = padding_of(first.scalar);
    if (kind == Padding::None) {
      pos += first.length;
      continue;
    }
    std::size_t chars = 0;
    std::size_t head_end = pos;  // the end of the run's first kept characters
    while (pos < text.size()) {
      const utf8::Decoded next = utf8::decode(text, pos);
      if (padding_of(next.scalar) != kind) break;
      pos += next.length;
      if (++chars == kKeptPaddingChars) head_end = pos;
    }
    if (chars <= 2 * kKeptPaddingChars) continue;
    // Padding characters are well formed: each begins at the first byte
    // that is no continuation byte.
    std::size_t tail_start = pos;
    for (std::size_t n = 0; n < kKeptPaddingChars; ++n) {
      do {
        --tail_start;
      } while (!utf8::is_char_boundary(text, tail_start));
    }
    out.append(text.substr(copied, head_end - copied));
    copied = tail_start;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

LongDueText long_due_text(std::string_view text) {
  LongDueText out{.cut = cut_padding_runs(unicode::trim(text)), .ends = {}};
  if (due_text_fits(out.cut)) return out;
  const std::string_view cut = out.cut;
  const std::size_t chars = utf8::count(cut);
  const std::string_view head = utf8::first_chars(cut, kDueEndChars);
  const std::size_t tail_start = utf8::first_chars(cut, chars - kDueEndChars).size();
  out.ends.reserve(head.size() + 1 + cut.size() - tail_start);
  out.ends.append(head);
  out.ends.push_back(' ');
  out.ends.append(cut.substr(tail_start));
  return out;
}

char32_t scalar_ending_at(std::string_view text, std::size_t end) noexcept {
  std::size_t start = end;
  while (start > 0 && end - start < 4) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
  }
  const utf8::Decoded decoded = utf8::decode(text, start);
  if (start + decoded.length != end) return utf8::kReplacement;
  return decoded.scalar;
}

namespace {

// Whether the copy of `text` may end with one of `phrases`: its last
// sixty-four bytes or more, from a byte that begins a character, lower to
// the end of the copy of the whole but for sigmas whose neighbours lie
// before them, which are no part of any phrase or of the white space before
// it; that holds sixteen characters, more than a phrase and the character
// before it.
template <typename Phrase, std::size_t N>
bool may_end_with(std::string_view text, const std::array<Phrase, N>& phrases) {
  std::size_t start = text.size() < 64 ? 0 : text.size() - 64;
  while (start > 0 && !utf8::is_char_boundary(text, start)) --start;
  const std::string tail = to_lower(text.substr(start));
  return std::ranges::any_of(phrases,
                             [&](const Phrase& day) { return tail.ends_with(day.phrase); });
}

// A title before the first of `phrases` that ends the text after white
// space, with the due `due_of` gives that phrase (none: the phrase is not
// read).
template <typename Phrase, std::size_t N, typename DueOf>
std::optional<TitledDue> split_trailing_phrase(std::string_view text,
                                               const std::array<Phrase, N>& phrases, DueOf due_of) {
  const std::string_view trimmed =
      unicode::trim(trim_end_chars(unicode::trim(text), kDuePunctuation));
  if (!may_end_with(trimmed, phrases)) return std::nullopt;
  const std::string lower = to_lower(trimmed);
  for (const Phrase& day : phrases) {
    const std::optional<DuePhrase> due = due_of(day);
    if (!due || !lower.ends_with(day.phrase)) continue;
    const std::size_t at = lower.size() - day.phrase.size();
    if (!white_space_before(lower, at)) continue;
    const std::string_view title = clean_title(map_to_utterance(trimmed, lower, 0, at));
    if (title.empty()) continue;
    return TitledDue{std::string(title), *due};
  }
  return std::nullopt;
}

// A title before a named date that ends the text after white space («отчёт
// до 20 мая»), with the start of that date as its due; `deadlines_only`
// takes only a date after «к» or «до».
std::optional<TitledDue> split_trailing_named_date(std::string_view text, bool deadlines_only) {
  const std::string_view trimmed =
      unicode::trim(trim_end_chars(unicode::trim(text), kDuePunctuation));
  // A named date with the word before it is a few dozen bytes: only the
  // text's end is lowered.
  std::size_t start = trimmed.size() < 128 ? 0 : trimmed.size() - 128;
  while (start > 0 && !utf8::is_char_boundary(trimmed, start)) --start;
  const std::string_view tail = trimmed.substr(start);
  const std::string lower = to_lower(tail);
  const std::optional<NamedDateAt> named = trailing_named_date(lower);
  if (!named || named->start == 0) return std::nullopt;
  const std::optional<std::size_t> word =
      date_preposition_start(std::string_view(lower).substr(0, named->start));
  if (deadlines_only && (!word || std::string_view(lower).substr(*word).starts_with("на"))) {
    return std::nullopt;
  }
  const std::string_view kept = map_to_utterance(tail, lower, 0, word.value_or(named->start));
  const std::string_view title = clean_title(trimmed.substr(0, start + kept.size()));
  if (title.empty()) return std::nullopt;
  const std::optional<When> due = named_date_at(named->date, ClockTime{});
  if (!due) return std::nullopt;
  return TitledDue{std::string(title), *due};
}

std::optional<TitledDue> split_trailing_day(std::string_view text, bool deadlines_only) {
  if (auto found = split_trailing_phrase(
          text, kDayPhrases, [deadlines_only](const DayPhrase& day) -> std::optional<DuePhrase> {
            if (deadlines_only && !day.deadline) return std::nullopt;
            return DuePhrase{DuePhrase::DaysAhead{day.days, 0, 0}};
          })) {
    return found;
  }
  return split_trailing_named_date(text, deadlines_only);
}

}  // namespace

std::optional<TitledDue> split_title_and_day(std::string_view text) {
  return split_trailing_day(text, false);
}

std::optional<TitledDue> split_title_and_deadline(std::string_view text) {
  return split_trailing_day(text, true);
}

std::optional<TitledDue> split_title_and_weekday(std::string_view text) {
  return split_trailing_phrase(text, kWeekdayPhrases,
                               [](const WeekdayWord& day) -> std::optional<DuePhrase> {
                                 return DuePhrase{DuePhrase::NextWeekday{day.weekday, 0, 0}};
                               });
}

}  // namespace commands

namespace {

// What every family of plan_command reads: the command text, its lower-case
// copy and the caller's clock.
struct CommandReading {
  std::string_view text;
  std::string_view lower;
  WholePhrase whole;
  LocalNow now;
};

using Family = MaybeCommand (*)(const CommandReading&);

// The families in the order they are tried. Each is a function of its own,
// so that plan_command keeps one answer at a time instead of a slot for
// every family's.
constexpr auto kFamilies = std::to_array<Family>({
    [](const CommandReading& r) -> MaybeCommand {
      if (is_greeting(r.whole)) return reply(ReplyKind::Greeting);
      return std::nullopt;
    },
    [](const CommandReading& r) -> MaybeCommand {
      if (is_thanks(r.whole)) return reply(ReplyKind::Thanks);
      return std::nullopt;
    },
    [](const CommandReading& r) -> MaybeCommand {
      if (const auto mode = screen_read_mode(r.lower)) return Command{Command::ReadScreen{*mode}};
      return std::nullopt;
    },
    [](const CommandReading& r) { return plan_press_control(r.lower); },
    [](const CommandReading& r) { return plan_project_command(r.text, r.lower, r.whole); },
    [](const CommandReading& r) { return plan_project_change(r.text, r.lower); },
    [](const CommandReading& r) { return plan_project_record(r.text, r.lower, r.now); },
    [](const CommandReading& r) -> MaybeCommand {
      if (is_start_working_set(r.whole)) return Command{Command::StartWorkingSet{}};
      return std::nullopt;
    },
    [](const CommandReading& r) { return plan_report_request(r.whole); },
    [](const CommandReading& r) -> MaybeCommand {
      if (const auto section = section_of(r.whole)) {
        return Command{Command::Navigate{*section}};
      }
      return std::nullopt;
    },
    [](const CommandReading& r) { return plan_vpn(r.text, r.lower); },
    [](const CommandReading& r) { return plan_timer(r.text, r.lower, r.now); },
    [](const CommandReading& r) { return plan_recall(r.text, r.lower); },
    [](const CommandReading& r) -> MaybeCommand {
      if (const auto rest = strip_command_phrase(r.text, r.lower, kRememberPhrases)) {
        return plan_remember(*rest);
      }
      return std::nullopt;
    },
    [](const CommandReading& r) -> MaybeCommand {
      if (const auto rest = strip_command_phrase(r.text, r.lower, kNotePhrases)) {
        return plan_note(*rest);
      }
      return std::nullopt;
    },
    [](const CommandReading& r) -> MaybeCommand {
      if (is_move_open_tasks(r.whole)) return Command{Command::MoveOpenTasks{}};
      return std::nullopt;
    },
    [](const CommandReading& r) { return plan_task_state(r.text, r.lower); },
    [](const CommandReading& r) { return plan_task_due(r.text, r.lower, r.now); },
    [](const CommandReading& r) -> MaybeCommand {
      if (const auto rest = event_phrase_rest(r.text, r.lower)) {
        const auto opening = static_cast<std::size_t>(rest->data() - r.text.data());
        return plan_create_event(*rest, r.text.substr(0, opening), r.now);
      }
      return std::nullopt;
    },
    [](const CommandReading& r) -> MaybeCommand {
      if (const auto rest = task_phrase_rest(r.text, r.lower)) {
        return plan_create_task(*rest, r.now);
      }
      return std::nullopt;
    },
    [](const CommandReading& r) { return plan_image(r.text, r.lower); },
    [](const CommandReading& r) -> MaybeCommand {
      if (const auto feature = classify_unsupported(r.lower)) {
        return Command{Command::Unsupported{*feature}};
      }
      return std::nullopt;
    },
    [](const CommandReading& r) { return plan_web_search(r.text, r.lower); },
});

}  // namespace

PlannedCommand plan_command(std::string_view utterance, LocalNow now) {
  // A section word that ends as a wake word does («навыков» ends with
  // «ков») loses that ending when the command is cut at the wake word; the
  // whole utterance still names its section.
  const auto whole_section = [utterance]() -> MaybeCommand {
    if (const auto section = parse_section_phrase(to_lower(utterance))) {
      return Command{Command::Navigate{*section}};
    }
    return std::nullopt;
  };
  std::optional<StrippedCommand> command = strip_lowered_command(utterance);
  if (!command) return whole_section().value_or(reply(ReplyKind::Silent));
  {
    const CommandReading reading{command->text.view(), command->lower,
                                 whole_phrase_of(command->lower), now};
    for (const Family family : kFamilies) {
      if (MaybeCommand found = family(reading)) return std::move(*found);
    }
  }
  // The cut's copies go before the utterance is lowered once more.
  command.reset();
  return whole_section().value_or(reply(ReplyKind::NotUnderstood));
}

}  // namespace kova::core
