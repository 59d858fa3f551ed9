// Commands on the day: timers, tasks and reminders, closing and reopening
// tasks, removing or changing a due, calendar events and moving the day's
// remaining tasks.
#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "command_families.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/core/day_phrase.h"
#include "kova/core/spoken_duration.h"
#include "kova/core/spoken_report.h"
#include "kova/core/text.h"
#include "kova/core/voice_settings.h"
#include "word_table.h"

namespace kova::core::commands {
namespace {

namespace unicode = base::unicode;
using contracts::day::TaskTitle;

constexpr std::array<std::string_view, 3> kTimerLeadWords = {"через ", "in ", "на "};

// Searched anywhere in the lower-case copy, in this order.
constexpr std::array<std::string_view, 5> kReminderWords = {"напомнить", "напоминание",
                                                            "напоминания", "напомню", "напомни"};
// The stem every reminder word opens with.
constexpr std::string_view kReminderStem = "напом";
static_assert(std::ranges::all_of(kReminderWords, [](std::string_view word) {
  return word.starts_with(kReminderStem);
}));

constexpr std::array<std::string_view, 11> kClosePhrases = {
    "закрой мне задачу", "закрой задачу",    "закрыть задачу", "закрой событие",
    "закрой встречу",    "закрой созвон",    "выполни задачу", "отметь задачу готовой",
    "отметь готовой",    "задача выполнена", "задача готова"};

constexpr std::array<std::string_view, 4> kReopenPhrases = {
    "верни задачу в работу", "верни в работу", "открой задачу", "вернуть задачу"};

// Compared with the whole lower-case copy as it is.
constexpr std::array<std::string_view, 5> kBareClosingWords = {"закрыть", "закрыла", "готово",
                                                               "закрой", "закрыл"};

constexpr std::array<std::string_view, 4> kDueRemovalPhrases = {
    "убери срок у задачи", "убери срок задачи", "убери срок", "снять срок"};

constexpr std::array<std::string_view, 6> kDueChangePhrases = {
    "перенеси задачу", "поставь срок задачи", "измени срок задачи",
    "поставь срок",    "измени срок",         "перенеси"};

constexpr std::array<std::string_view, 4> kTaskWords = {"у задачи", "задачи", "с задачи", "с"};

constexpr std::array<std::string_view, 7> kEventWords = {"событие", "события", "встречу", "встреча",
                                                         "встречи", "созвона", "созвон"};

constexpr std::array<std::string_view, 2> kTodayWords = {"на сегодня", "сегодня"};

constexpr std::array<std::string_view, 3> kMoveOpenVerbs = {"перенеси ", "перенести ", "переноси "};
constexpr std::array<std::string_view, 9> kMoveOpenObjects = {
    "всё",        "все",           "задачи",       "дела",        "незакрытые",
    "незакрытое", "невыполненные", "просроченные", "просроченное"};

// An event longer than this many seconds cannot be placed.
constexpr std::uint64_t kEventSecondsLimit = 9223372036854775ULL;
constexpr std::int64_t kDefaultEventSeconds = 3600;
constexpr std::int64_t kSecondsPerDay = 86400;

// `text` without a leading word of `words` and the one blank after it.
template <std::size_t N>
std::pair<std::string_view, bool> strip_leading_word(std::string_view text,
                                                     const std::array<std::string_view, N>& words) {
  const std::string lower = to_lower(text);
  for (const std::string_view word : words) {
    if (lower.size() > word.size() && lower.starts_with(word) && lower[word.size()] == ' ') {
      return {map_lower_tail(text, lower, word.size() + 1), true};
    }
  }
  return {text, false};
}

std::string_view strip_task_word(std::string_view text) {
  return strip_leading_word(text, kTaskWords).first;
}

// `text` without a leading event word, and whether it had one.
std::pair<std::string_view, bool> strip_event_word(std::string_view text) {
  return strip_leading_word(text, kEventWords);
}

bool is_today_separator(char32_t c) noexcept {
  return c == U' ' || c == U',' || c == U'-' || c == U':' || c == U'\u2014';
}

// «сегодня: купить хлеб» → «купить хлеб»; no due is taken from the word.
std::string_view strip_today_prefix(std::string_view text) {
  // The words are ten characters at most, and the copy of the first ten
  // characters begins as the copy of the whole does (only a sigma lowers by
  // what follows it, and it is in neither word): a text that opens with
  // neither is left as it is without lowering the rest.
  const std::string head = to_lower(base::utf8::first_chars(text, 10));
  if (std::ranges::none_of(kTodayWords,
                           [&](std::string_view word) { return head.starts_with(word); })) {
    return text;
  }
  const std::string lower = to_lower(text);
  for (const std::string_view word : kTodayWords) {
    if (!lower.starts_with(word)) continue;
    std::size_t end = word.size();
    bool separated = end == lower.size();
    while (end < lower.size()) {
      const base::utf8::Decoded next = base::utf8::decode(lower, end);
      if (!is_today_separator(next.scalar)) break;
      separated = true;
      end += next.length;
    }
    if (!separated) continue;
    return map_lower_tail(text, lower, end);
  }
  return text;
}

// A checked task title, or the reply for a missing or refused one.
std::expected<TaskTitle, ReplyKind> task_title(std::string_view text) {
  const std::string_view cleaned = clean_title(text);
  if (cleaned.empty()) return std::unexpected(ReplyKind::MissingTaskTitle);
  auto title = TaskTitle::try_new(std::string(cleaned));
  if (!title) return std::unexpected(ReplyKind::InvalidTaskTitle);
  return std::move(*title);
}

// An optional title: none when the text is empty after cleaning.
std::expected<std::optional<TaskTitle>, ReplyKind> optional_task_title(std::string_view text) {
  auto title = task_title(text);
  if (title) return std::optional<TaskTitle>(std::move(*title));
  if (title.error() == ReplyKind::MissingTaskTitle) return std::optional<TaskTitle>();
  return std::unexpected(title.error());
}

// The range of an event: a duration, an end clock time, or none.
using EventRange = std::variant<std::monostate, std::uint64_t, ClockTime>;

struct EventText {
  std::string_view text;
  EventRange range;
};

// The duration of lower-case `words`, a part of a copy cut between
// characters, which to_lower leaves as it is: read without lowering again.
std::optional<std::uint64_t> event_duration(std::string_view words) {
  const std::optional<DurationWords> read = duration_words(words);
  if (!read) return std::nullopt;
  if (const std::optional<std::uint64_t> half = half_hours_of(read->view())) return half;
  return clock_duration_of(read->view());
}

// «обед завтра в 13 до 14:00» and «созвон в 10 на полчаса»: the event text
// and its range.
EventText split_event_range(std::string_view rest) {
  const std::string lower = to_lower(rest);
  constexpr std::string_view kUntil = " до ";
  if (const std::size_t at = lower.find(kUntil); at != std::string::npos) {
    const std::string_view words =
        unicode::trim(std::string_view(lower).substr(at + kUntil.size()));
    if (const std::optional<ClockTime> end = parse_clock_time(words)) {
      return {unicode::trim(map_to_utterance(rest, lower, 0, at)), *end};
    }
  }
  constexpr std::string_view kFor = " на ";
  if (const std::size_t at = lower.find(kFor); at != std::string::npos) {
    const std::string_view words =
        trim_end_chars(unicode::trim(std::string_view(lower).substr(at + kFor.size())), ".,");
    if (const std::optional<std::uint64_t> seconds = event_duration(words)) {
      const std::string_view before = unicode::trim(map_to_utterance(rest, lower, 0, at));
      // «в 10 на 2 часа» keeps the range only when the start is said before it;
      // otherwise « на 2 часа» is the start time itself.
      const bool also_clock = words != "час" && parse_clock_time(words).has_value();
      if (!also_clock || split_title_and_due(before)) return {before, *seconds};
    }
  }
  return {rest, std::monostate{}};
}

// The floor of a / b for b > 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept {
  const std::int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// The end of an event from its start and range: start plus the duration;
// the end clock time on the start's local date, or the next date when that
// is not later than the start; or one hour after the start.
std::optional<Command::Instant> event_end(const Command::Instant& start, const EventRange& range) {
  const std::int64_t start_seconds = start.utc.seconds();
  std::int64_t end_seconds = start_seconds + kDefaultEventSeconds;
  std::uint32_t end_nanos = std::min(start.utc.nanos(), 999'999'999U);
  if (const auto* seconds = std::get_if<std::uint64_t>(&range)) {
    if (*seconds >= kEventSecondsLimit) return std::nullopt;
    end_seconds = start_seconds + static_cast<std::int64_t>(*seconds);
  } else if (const auto* clock = std::get_if<ClockTime>(&range)) {
    const std::int64_t local_day = floor_div(start_seconds + start.offset_seconds, kSecondsPerDay);
    end_seconds = local_day * kSecondsPerDay + std::int64_t{clock->hour} * 3600 +
                  std::int64_t{clock->minute} * 60 - start.offset_seconds;
    end_nanos = 0;
    if (end_seconds <= start_seconds) end_seconds += kSecondsPerDay;
  }
  const std::optional<contracts::Timestamp> end =
      contracts::Timestamp::from_parts(end_seconds, end_nanos);
  if (!end) return std::nullopt;
  return Command::Instant{*end, start.offset_seconds};
}

// The due of a timer's trimmed text, read whole.
std::optional<DuePhrase> timer_due_of(std::string_view trimmed) {
  const std::string lower = to_lower(trimmed);
  // A text that lowers character by character has the copy of its end in
  // the end of its copy, which is read instead of lowering the end again.
  const bool by_char = lowers_char_by_char(trimmed);
  // A timer's text after «на» or «через» is all duration: «на час и двадцать
  // минут» is 80 minutes, although its first word alone is a duration too.
  for (const std::string_view lead : kTimerLeadWords) {
    if (lower.starts_with(lead)) {
      if (auto due = by_char ? parse_lower_duration_due(std::string_view(lower).substr(lead.size()))
                             : parse_duration_due(map_lower_tail(trimmed, lower, lead.size()))) {
        return due;
      }
    }
  }
  if (std::optional<TitledDue> split = split_relative_duration(trimmed, lower)) return split->due;
  return parse_lower_duration_due(lower);
}

}  // namespace

std::optional<DuePhrase> timer_due(std::string_view rest) {
  const std::string_view trimmed = unicode::trim(rest);
  if (trimmed.empty()) return std::nullopt;
  if (due_text_fits(trimmed)) return timer_due_of(trimmed);
  // A long text is read as a task's is, with its padding cut or at its
  // ends, where a duration that sets the timer stands: what else a timer's
  // text says is dropped.
  return timer_due_of(long_due_text(trimmed).read());
}

MaybeCommand plan_timer(std::string_view text, std::string_view lower, LocalNow now) {
  const std::optional<std::string_view> rest = strip_command_phrase(text, lower, kTimerPhrases);
  if (!rest) return std::nullopt;
  const std::optional<DuePhrase> due = timer_due(*rest);
  if (!due) return reply(ReplyKind::MissingTimerDuration);
  const std::optional<Command::Instant> at = resolve_routing_time(*due, now);
  if (!at) return reply(ReplyKind::MissingTimerDuration);
  auto title = TaskTitle::try_new(std::string(kTimerTitle));
  if (!title) return reply(ReplyKind::InvalidTaskTitle);
  return Command{Command::CreateTask{*at, std::move(*title)}};
}

std::optional<std::size_t> reminder_word_end(std::string_view lower) noexcept {
  // None is found before the stem first is, and a copy without it holds
  // none of them.
  const std::size_t stem = find_text(lower, kReminderStem);
  if (stem == std::string_view::npos) return std::nullopt;
  for (const std::string_view word : kReminderWords) {
    const std::size_t at = find_text(lower, word, stem);
    if (at == std::string_view::npos) continue;
    if (at > 0 && is_alphanumeric(scalar_ending_at(lower, at))) continue;
    return at + word.size();
  }
  return std::nullopt;
}

std::optional<std::string_view> reminder_rest(std::string_view text, std::string_view lower) {
  const std::optional<std::size_t> end = reminder_word_end(lower);
  if (!end) return std::nullopt;
  return unicode::trim_start(map_lower_tail(text, lower, *end));
}

std::optional<std::string_view> task_phrase_rest(std::string_view text, std::string_view lower) {
  if (const auto rest = strip_command_phrase(text, lower, kTaskPhrases)) {
    // «задача выполнена» closes a task; the bare word opens no new one.
    if (!lower.starts_with("задача ") || !plan_task_state(text, lower)) return rest;
  }
  return reminder_rest(text, lower);
}

namespace {

// `due` at `time` of its day; none for a due that names no day.
std::optional<DuePhrase> at_clock(const DuePhrase& due, ClockTime time) {
  return std::visit(
      [time](auto day) -> std::optional<DuePhrase> {
        using D = decltype(day);
        if constexpr (std::is_same_v<D, DuePhrase::DaysAhead> ||
                      std::is_same_v<D, DuePhrase::NextWeekday> ||
                      std::is_same_v<D, DuePhrase::OnDate> ||
                      std::is_same_v<D, DuePhrase::NextMonthDay>) {
          day.hour = time.hour;
          day.minute = time.minute;
          return DuePhrase{day};
        } else {
          return std::nullopt;
        }
      },
      due.v);
}

// The due of a text that is only a clock time with or without a day, the
// day before or after it («завтра в 15», «в пятницу в 10», «в 10 завтра»);
// none for a day alone, which names no time.
std::optional<DuePhrase> timed_due_alone(std::string_view text) {
  if (const std::optional<SaidDue> said = said_bare_due(text)) {
    if (said->day_only) return std::nullopt;
    return said->due;
  }
  const std::optional<LeadingTime> time = split_leading_time(unicode::trim(text));
  if (!time) return std::nullopt;
  const std::optional<SaidDue> day = said_bare_due(time->remainder);
  if (!day || !day->day_only) return std::nullopt;
  return at_clock(day->due, time->time);
}

}  // namespace

PlannedCommand plan_create_task(std::string_view rest, LocalNow now) {
  const std::string_view body = strip_today_prefix(rest);
  // A text that is only its time («напомни завтра в 10») names nothing to
  // remind of: read on, its day would become the title and the time today's.
  if (!clean_title(body).empty() && timed_due_alone(body)) {
    return reply(ReplyKind::MissingTaskTitle);
  }
  std::string title_text(body);
  std::optional<Command::Instant> due;
  std::optional<TitledDue> split = split_title_and_due(body);
  // A day without a clock time gives no due: the task belongs to that day,
  // which the intake reads off the title. Only a deadline («к завтра») is
  // due at the start of its day, so that no «к» or «до» is left in a title.
  if (!split) split = split_title_and_deadline(body);
  if (split) {
    title_text = std::move(split->title);
    due = resolve_routing_time(split->due, now);
  }
  auto title = task_title(title_text);
  if (!title) return reply(title.error());
  return Command{Command::CreateTask{due, std::move(*title)}};
}

bool is_move_open_tasks(const WholePhrase& whole) {
  const std::string_view bare = whole.phrase;
  if (bare.size() <= 16) return false;
  for (const std::string_view verb : kMoveOpenVerbs) {
    if (!word_table::opens_with(bare, verb)) continue;
    const std::string_view rest = bare.substr(verb.size());
    if (rest.find(" на завтра") != std::string_view::npos ||
        rest.find(" на послезавтра") != std::string_view::npos) {
      return false;
    }
    return std::ranges::any_of(kMoveOpenObjects, [rest](std::string_view object) {
      return word_table::opens_with(rest, object);
    });
  }
  return false;
}

MaybeCommand plan_task_state(std::string_view text, std::string_view lower) {
  TaskState state = TaskState::Completed;
  std::optional<std::string_view> rest = strip_command_phrase(text, lower, kClosePhrases);
  if (!rest) {
    state = TaskState::Open;
    rest = strip_command_phrase(text, lower, kReopenPhrases);
  }
  if (!rest) {
    if (std::ranges::find(kBareClosingWords, lower) != kBareClosingWords.end()) {
      return Command{Command::CompleteTask{TaskState::Completed, std::nullopt}};
    }
    return std::nullopt;
  }
  const std::string_view body = strip_task_word(strip_event_word(*rest).first);
  auto title = optional_task_title(body);
  if (!title) return reply(title.error());
  return Command{Command::CompleteTask{state, std::move(*title)}};
}

MaybeCommand plan_task_due(std::string_view text, std::string_view lower, LocalNow now) {
  if (const auto rest = strip_command_phrase(text, lower, kDueRemovalPhrases)) {
    auto title = optional_task_title(strip_task_word(strip_task_word(*rest)));
    if (!title) return reply(title.error());
    return Command{Command::SetTaskDue{std::nullopt, std::move(*title)}};
  }
  const std::optional<std::string_view> rest = strip_command_phrase(text, lower, kDueChangePhrases);
  if (!rest) return std::nullopt;
  const auto [body, names_event] = strip_event_word(*rest);

  // A text that is nothing but a due names no title; reading it for a title
  // first would cut a part of the due expression («на завтра в 10»).
  std::string title_text;
  std::optional<SaidDue> due = said_bare_due(body);
  if (!due) {
    std::optional<TitledDue> split = split_title_and_due(body);
    bool day_only = false;
    if (!split) {
      split = split_title_and_day(body);
      if (!split) split = split_title_and_weekday(body);
      day_only = true;
    }
    if (!split) return std::nullopt;
    title_text = std::move(split->title);
    due = SaidDue{split->due, day_only};
  }
  auto title = optional_task_title(strip_task_word(clean_title(title_text)));
  if (!title) return reply(title.error());
  const std::optional<Command::Instant> at = resolve_routing_time(due->due, now);
  if (!names_event) {
    return Command{Command::SetTaskDue{at, std::move(*title), at.has_value() && due->day_only}};
  }
  if (!at) return reply(ReplyKind::MissingEventTime);
  return Command{Command::MoveEvent{*at, std::move(*title)}};
}

std::optional<std::string_view> event_phrase_rest(std::string_view text, std::string_view lower) {
  // «запланируй задачу отчёт» is a task although "запланируй" opens events.
  if (strip_command_phrase(text, lower, kTaskPhrases)) return std::nullopt;
  return strip_command_phrase(text, lower, kEventPhrases);
}

std::string_view event_time_text(std::string_view rest) {
  return split_event_range(rest).text;
}

namespace {

// The title an opening that names the kind of event gives an event whose
// text names only its time («встреча завтра в 15»); none for the others.
std::optional<std::string_view> opening_title(std::string_view opening) {
  const std::string lower = to_lower(trim_end_chars(unicode::trim(opening), ":"));
  if (lower.ends_with("созвон")) return "созвон";
  if (lower.ends_with("встреча") || lower.ends_with("встречу")) return "встреча";
  return std::nullopt;
}

// The title and due of an event's text. A text that is only a day and a
// clock time («завтра в 15», «в пятницу в 10») has no title of its own: the
// trailing reader would take its day for the title and place the event
// today, so the title comes from the opening instead.
std::optional<TitledDue> event_title_and_due(std::string_view text, std::string_view opening) {
  std::string_view body = strip_today_prefix(text);
  if (clean_title(body).empty()) body = text;
  if (std::optional<DuePhrase> due = timed_due_alone(body)) {
    return TitledDue{std::string(opening_title(opening).value_or("")), *due};
  }
  return split_title_and_due(body);
}

}  // namespace

PlannedCommand plan_create_event(std::string_view rest, std::string_view opening, LocalNow now) {
  const EventText event = split_event_range(rest);
  // A day without a clock time («обед на завтра») is not read as midnight:
  // the event is asked its time, as a task on a day gets no made-up hour.
  std::optional<TitledDue> split = event_title_and_due(event.text, opening);
  if (!split) {
    return reply(clean_title(event.text).empty() ? ReplyKind::MissingTaskTitle
                                                 : ReplyKind::MissingEventTime);
  }
  if (clean_title(split->title).empty()) return reply(ReplyKind::MissingTaskTitle);
  const std::optional<Command::Instant> start = resolve_routing_time(split->due, now);
  if (!start) return reply(ReplyKind::MissingEventTime);
  const std::optional<Command::Instant> end = event_end(*start, event.range);
  if (!end) return reply(ReplyKind::MissingEventTime);
  auto title = task_title(split->title);
  if (!title) return reply(title.error());
  return Command{Command::CreateEvent{*start, *end, std::move(*title)}};
}

}  // namespace kova::core::commands
