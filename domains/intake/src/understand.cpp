/*
 * Turns one phrase, or the command already planned for it, into an Understood. understand tries
 * the fixed file and voice phrases and the stop check first, then has plan_command plan the rest
 * and hands both to from_words_and_draft. There the fixed phrases are tried again, since that
 * function is also an entry of its own, followed by the calendar and overview phrases; what they
 * leave goes to from_draft, which maps the command by its type. A task without a due passes
 * through strip_relative_day on the way. Nothing is kept between calls.
 */
#include "kova/intake/understand.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "kova/base/unicode.h"
#include "kova/core/day_phrase.h"
#include "kova/core/text.h"
#include "kova/core/wake_word.h"

namespace kova::intake {
namespace {

using core::PlannedCommand;

// The form every fixed phrase is compared in: white space trimmed at both
// ends, then the full Unicode lower-case mapping.
std::string normalise(std::string_view phrase) {
  return core::to_lower(base::unicode::trim(phrase));
}

// Takes the text from normalise with its punctuation still on, so «перемести файл!» matches
// nothing here and is left to the planner. The whole text is compared: a longer phrase that merely
// contains one of these does not count.
std::optional<Understood> fixed_phrase(std::string_view normalised) {
  if (normalised == "переместить файл" || normalised == "перемести файл") {
    return Understood{Understood::MoveFile{}};
  }
  if (normalised == "настройки голоса" || normalised == "выбрать голос") {
    return Understood{Understood::ChooseVoice{}};
  }
  return std::nullopt;
}

// Entries are compared byte for byte with text already in lower case and without closing «!», «.»
// or «?». They must be written in that form, with single spaces, or they cannot match.
constexpr std::array<std::string_view, 6> kWeekPhrases = {
    "неделя",        "моя неделя",          "что на неделе",
    "покажи неделю", "календарь на неделю", "что у меня на неделе",
};
constexpr std::array<std::string_view, 5> kMonthPhrases = {
    "месяц", "покажи месяц", "что в этом месяце", "календарь на месяц", "что у меня в этом месяце",
};

constexpr std::array<std::string_view, 3> kOverviewPhrases = {
    "обзор",
    "покажи обзор",
    "что у меня есть",
};

bool overview_phrase(std::string_view text) {
  for (const std::string_view phrase : kOverviewPhrases) {
    if (text == phrase) return true;
  }
  return false;
}

std::optional<Span> calendar_span(std::string_view text) {
  for (const std::string_view phrase : kWeekPhrases) {
    if (text == phrase) return Span::Week;
  }
  for (const std::string_view phrase : kMonthPhrases) {
    if (text == phrase) return Span::Month;
  }
  return std::nullopt;
}

// Today's date at the caller's offset. The offset keeps the instant within a
// day of its UTC date, which is always inside the calendar's range.
contracts::CivilDate local_date(const core::LocalNow& now) {
  const std::int64_t local_seconds = now.utc.seconds() + now.offset_seconds;
  std::int64_t days = local_seconds / 86400;
  // Division rounds toward zero, so an instant before 1970 would land a day late: -1 second gives
  // day 0 with remainder -1, and this step makes it day -1. Exactly -86400 leaves no remainder and
  // is already right.
  if (local_seconds % 86400 < 0) --days;
  return contracts::CivilDate::from_days_since_epoch(days).value_or(now.utc.utc_date());
}

// Layout, Calendar and Mail become an Open, Knowledge has a request of its own, and the other
// listed sections carry their code on in a Screen. With no default in the switch, a compiler that
// warns of unhandled enumerators points here when a section is added.
Understood open_section(core::Section section) {
  switch (section) {
    case core::Section::Layout:
      return Understood{Understood::Open{Place::Talk}};
    case core::Section::Calendar:
      return Understood{Understood::Open{Place::Day}};
    case core::Section::Mail:
      return Understood{Understood::Open{Place::Mail}};
    case core::Section::Knowledge:
      return Understood{Understood::Knowledge{}};
    case core::Section::Connection:
    case core::Section::Agents:
    case core::Section::Settings:
    case core::Section::Projects:
    case core::Section::Social:
    case core::Section::Files:
    case core::Section::History:
    case core::Section::Vpn:
      return Understood{Understood::Screen{section}};
  }
  // A code outside the section numbering names no screen here.
  return Understood{Understood::NotHere{}};
}

// The number in words must agree with the phrase, because strip_relative_day cuts that many words
// off the title rather than the phrase's bytes. The number in days is added to the local date, 0
// meaning the same day.
struct RelativeDay {
  std::string_view phrase;
  std::size_t words;
  std::int64_t days;
};

// Longer phrases first, so «на завтра» goes as a whole, not only «завтра».
constexpr std::array<RelativeDay, 6> kRelativeDays = {{
    {"на послезавтра", 2, 2},
    {"на завтра", 2, 1},
    {"на сегодня", 2, 0},
    {"послезавтра", 1, 2},
    {"завтра", 1, 1},
    {"сегодня", 1, 0},
}};

// Joins the half-open range from..to. An empty range gives an empty string, which
// strip_relative_day reads as nothing left of the title.
std::string join_words(const std::vector<std::string_view>& words, std::size_t from,
                       std::size_t to) {
  std::string joined;
  for (std::size_t i = from; i < to; ++i) {
    if (!joined.empty()) joined += ' ';
    joined += words[i];
  }
  return joined;
}

}  // namespace

// Phrases are looked for in a lower-cased copy, but the cut is made in the words of the original,
// so «На Сегодня позвонить  Маме» gives «позвонить Маме» with its capital. Lower-casing may change
// byte lengths, which is why positions in the copy are not applied to the title.
StrippedTitle strip_relative_day(std::string_view title, contracts::CivilDate local_date) {
  const std::string lowered = core::to_lower(title);
  const std::vector<std::string_view> words = core::split_words(title);
  const std::string_view lower{lowered};
  for (const RelativeDay& row : kRelativeDays) {
    const std::size_t n = words.size();
    const std::size_t k = row.words;
    std::string rest;
    // The size check keeps the index inside the text and demands something besides the phrase. The
    // space keeps «завтракать» from matching «завтра»; a tab or a no-break space in its place does
    // not count.
    if (lower.size() > row.phrase.size() && lower.starts_with(row.phrase) &&
        lower[row.phrase.size()] == ' ') {
      if (n >= k) rest = join_words(words, k, n);
    } else if (lower.size() > row.phrase.size() && lower.ends_with(row.phrase) &&
               lower[lower.size() - row.phrase.size() - 1] == ' ') {
      // The subtraction is unsigned and would wrap round with fewer than k words; the check leaves
      // rest empty instead, and the row is skipped.
      if (n >= k) rest = join_words(words, 0, n - k);
    } else {
      continue;
    }
    if (rest.empty()) continue;
    const auto day =
        contracts::CivilDate::from_days_since_epoch(local_date.days_since_epoch() + row.days);
    // Only this row is given up. On the calendar's last day «купить хлеб на завтра» fails here for
    // «на завтра» and again for «завтра», and comes back whole.
    if (!day) continue;
    return StrippedTitle{std::move(rest), *day};
  }
  // Reached only when no row gave a day, so a relative phrase wins over a date with its month's
  // name. The year follows from local_date: on 5 May 2026 «12 марта» is 12 March 2027, while «12
  // мая» stays in 2026.
  if (std::optional<core::TitledNamedDate> named = core::split_named_date(title)) {
    if (const auto day = core::named_date_on(named->date, local_date)) {
      return StrippedTitle{std::move(named->title), *day};
    }
  }
  return StrippedTitle{std::string(title), std::nullopt};
}

Understood from_draft(PlannedCommand command, const core::LocalNow& now) {
  return std::visit(
      [&now](auto&& c) -> Understood {
        using C = std::remove_cvref_t<decltype(c)>;
        if constexpr (std::is_same_v<C, PlannedCommand::CreateEvent>) {
          return Understood{Understood::AddEvent{c.start, c.end, c.title.str()}};
        } else if constexpr (std::is_same_v<C, PlannedCommand::CreateTask>) {
          // A due already settles the day, so the title is not searched: «купить хлеб завтра»
          // keeps its last word.
          if (c.due) return Understood{Understood::CreateTask{c.due, std::nullopt, c.title.str()}};
          StrippedTitle stripped = strip_relative_day(c.title.str(), local_date(now));
          return Understood{
              Understood::CreateTask{std::nullopt, stripped.day, std::move(stripped.title)}};
        } else if constexpr (std::is_same_v<C, PlannedCommand::CreateNote>) {
          return Understood{Understood::WriteNote{c.title.str(), c.body.str()}};
        } else if constexpr (std::is_same_v<C, PlannedCommand::RememberEpisode>) {
          return Understood{Understood::Remember{c.content.str()}};
        } else if constexpr (std::is_same_v<C, PlannedCommand::Recall>) {
          return Understood{Understood::Recall{std::move(c.query)}};
        } else if constexpr (std::is_same_v<C, PlannedCommand::DaySummary>) {
          return Understood{Understood::Open{Place::Day}};
        } else if constexpr (std::is_same_v<C, PlannedCommand::WeekSummary>) {
          return Understood{Understood::WeekSummary{}};
        } else if constexpr (std::is_same_v<C, PlannedCommand::ProjectStatus>) {
          return Understood{Understood::ProjectStatus{c.name.str()}};
        } else if constexpr (std::is_same_v<C, PlannedCommand::Navigate>) {
          return open_section(c.target);
        } else if constexpr (std::is_same_v<C, PlannedCommand::MoveOpenTasks>) {
          return Understood{Understood::MoveOverdue{}};
        } else if constexpr (std::is_same_v<C, PlannedCommand::CompleteTask>) {
          // The task in focus («готово», «закрой») is no task of the
          // conversation: it stays a command this node cannot carry out.
          if (!c.title) return Understood{Understood::NotHere{}};
          return Understood{Understood::ChangeTaskState{c.state, c.title->str()}};
        } else if constexpr (std::is_same_v<C, PlannedCommand::SetTaskDue>) {
          if (!c.title) return Understood{Understood::NotHere{}};
          return Understood{Understood::ChangeTaskDue{c.due, c.title->str(), c.day_only}};
        } else if constexpr (std::is_same_v<C, PlannedCommand::Reply>) {
          return Understood{Understood::Talk{c.kind}};
        } else {
          // Takes the commands without a branch above, such as a web search or the VPN switch. A
          // new alternative of PlannedCommand compiles without a change here and becomes NotHere
          // until it gets a branch.
          return Understood{Understood::NotHere{}};
        }
      },
      std::move(command.v));
}

Understood from_words_and_draft(std::string_view phrase, PlannedCommand command,
                                const core::LocalNow& now) {
  const std::string normalised = normalise(phrase);
  if (normalised.empty()) return from_draft(std::move(command), now);
  if (auto fixed = fixed_phrase(normalised)) return *std::move(fixed);
  // Done after the fixed phrases, which must match with no punctuation. «Неделя?!» becomes
  // «неделя», but «неделя ?» keeps a space at its end and matches no calendar phrase.
  const std::string_view bare = core::trim_end_chars(normalised, "!.?");
  if (bare.empty()) return from_draft(std::move(command), now);
  if (const auto span = calendar_span(bare)) return Understood{Understood::CalendarSpan{*span}};
  if (overview_phrase(bare)) return Understood{Understood::Overview{}};
  // The day phrases that ask about tomorrow («что у меня завтра», «задачи на
  // завтра») show tomorrow's day, not today's.
  const auto* navigate = std::get_if<PlannedCommand::Navigate>(&command.v);
  // The space before «завтра» demands a whole word, so «послезавтра» is not taken for it. The
  // section check leaves alone a new task that ends in the same word, since its command is no
  // Navigate.
  if (navigate != nullptr && navigate->target == core::Section::Calendar &&
      bare.ends_with(" завтра")) {
    if (const auto tomorrow =
            contracts::CivilDate::from_days_since_epoch(local_date(now).days_since_epoch() + 1)) {
      return Understood{Understood::CalendarSpan{Span::Day, *tomorrow}};
    }
  }
  // navigate points into command, so the command is moved from only after its last use. A tomorrow
  // outside the calendar's range also ends here.
  return from_draft(std::move(command), now);
}

Understood understand(std::string_view phrase, const core::LocalNow& now) {
  if (auto fixed = fixed_phrase(normalise(phrase))) return *std::move(fixed);
  if (core::is_stop_command(phrase)) return Understood{Understood::Stop{}};
  return from_words_and_draft(phrase, core::plan_command(phrase, now), now);
}

}  // namespace kova::intake
