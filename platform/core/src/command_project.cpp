// Project commands: which project is open, status, creating, selecting,
// renaming, archiving, restoring, exporting and continuing projects, and the
// records of the current project.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "command_families.h"
#include "kova/base/byte_words.h"
#include "kova/base/unicode.h"
#include "kova/core/text.h"
#include "kova/core/voice_settings.h"

namespace kova::core::commands {
namespace {

namespace unicode = base::unicode;
using contracts::projects::ProjectName;

// Turns an utterance about projects into a command, or into a reply when a name or title is
// missing or refused. Three planners share one path: they try to strip an opening phrase, take the
// rest as a name or title, clean it, check it and wrap it in the command. An empty result means
// that no phrase fits, whereas a reply means that a phrase did fit but what followed it was not
// usable. Searches run on a lower-case copy, while names are cut from the text as it was said. Two
// predicates test the same phrases without planning anything.
constexpr std::array<std::string_view, 10> kCurrentProjectQuestions = {
    "какой проект",
    "что за проект",
    "над чем работаем",
    "над чем мы работаем",
    "какой проект открыт",
    "какой проект сейчас",
    "какой сейчас проект",
    "что за проект открыт",
    "над чем сейчас работаем",
    "какой проект сейчас открыт"};

// These phrases need a name after them: the rest goes through name_or_reply, so «статус проекта»
// with nothing usable behind it is answered with MissingProjectName and does not fall back to the
// current project.
constexpr std::array<std::string_view, 4> kStatusPhrases = {
    "что по проекту", "статус проекта", "как дела в проекте", "как дела по проекту"};

constexpr std::array<std::string_view, 2> kArchivePhrases = {"убери проект", "архивируй проект"};
constexpr std::array<std::string_view, 2> kRestorePhrases = {"верни проект", "восстанови проект"};
constexpr std::array<std::string_view, 1> kExportPhrases = {"экспортируй проект"};
// The last phrase does not mention a project, yet it leads to the same command: what follows it is
// read as a project name, and with nothing there the current project is continued.
constexpr std::array<std::string_view, 3> kContinuePhrases = {"продолжи проект", "продолжим проект",
                                                              "продолжи работу"};

// The action decides how the rest is read: Add looks for a due in it, Close takes all of it as the
// title.
enum class RecordAction : std::uint8_t { Add, Close };

struct RecordPhrase {
  std::string_view phrase;
  ProjectRecordKind kind;
  RecordAction action;
};

// Phrases are lower-case because they are compared with the lower-case copy, and the first settled
// one wins. The declared size has to equal the number of rows: a missing row would be filled with
// an empty phrase, which the length assertion in record_phrase_rest rejects at build time.
constexpr std::array<RecordPhrase, 13> kRecordPhrases = {{
    {"запиши решение", ProjectRecordKind::Decision, RecordAction::Add},
    {"добавь этап", ProjectRecordKind::Milestone, RecordAction::Add},
    {"новый этап", ProjectRecordKind::Milestone, RecordAction::Add},
    {"добавь риск", ProjectRecordKind::Risk, RecordAction::Add},
    {"добавь участника", ProjectRecordKind::Stakeholder, RecordAction::Add},
    {"добавь направление", ProjectRecordKind::Workstream, RecordAction::Add},
    {"добавь зависимость", ProjectRecordKind::Dependency, RecordAction::Add},
    {"закрой этап", ProjectRecordKind::Milestone, RecordAction::Close},
    {"закрой риск", ProjectRecordKind::Risk, RecordAction::Close},
    {"закрой решение", ProjectRecordKind::Decision, RecordAction::Close},
    {"закрой участника", ProjectRecordKind::Stakeholder, RecordAction::Close},
    {"закрой направление", ProjectRecordKind::Workstream, RecordAction::Close},
    {"закрой зависимость", ProjectRecordKind::Dependency, RecordAction::Close},
}};

struct WeekdayDeadline {
  // Lower-case words that close the text; what stands before them becomes the title.
  std::string_view ending;
  std::uint8_t weekday;  // 0 Monday
};

// In weekday order, Monday first.
constexpr std::array<WeekdayDeadline, 8> kWeekdayDeadlines = {{{"к понедельнику", 0},
                                                               {"ко вторнику", 1},
                                                               {"к вторнику", 1},
                                                               {"к среде", 2},
                                                               {"к четвергу", 3},
                                                               {"к пятнице", 4},
                                                               {"к субботе", 5},
                                                               {"к воскресенью", 6}}};

// A project name from a phrase's rest: cleaned, then checked.
PlannedCommand name_or_reply(std::string_view rest, auto make) {
  const std::string_view cleaned = clean_title(rest);
  // Emptiness is tested before the name check so that a missing name and a refused one get
  // different replies.
  if (cleaned.empty()) return reply(ReplyKind::MissingProjectName);
  auto name = check_project_name(cleaned);
  if (!name) return reply(ReplyKind::InvalidProjectName);
  return Command{make(std::move(*name))};
}

// "Дача в Дом у озера": the old and the new name around the first " в ".
PlannedCommand split_rename(std::string_view rest) {
  const std::string lower = to_lower(rest);
  // The offset counts bytes of the lower-case copy, and lower-casing can change how many bytes a
  // character takes, so it is mapped back before the original is cut. In «Дача в Дом у озера» it
  // is 8, four Cyrillic letters of two bytes each. Only the first match splits: «Дом в лесу в
  // Дача» gives «Дом» and «лесу в Дача».
  const std::size_t at = lower.find(" в ");
  if (at == std::string::npos) return reply(ReplyKind::MissingProjectName);
  const std::string_view from = clean_title(map_to_utterance(rest, lower, 0, at));
  // The tail is mapped from the blank before the preposition, so it still holds both: « в Дом у
  // озера» is trimmed to «в Дом у озера», and the loop leaves «Дом у озера».
  std::string_view to = unicode::trim(map_lower_tail(rest, lower, at));
  // Both cases are tried because the tail comes from the text as said, where the preposition may
  // be a capital.
  for (const std::string_view preposition : {std::string_view("в"), std::string_view("В")}) {
    if (to.starts_with(preposition)) {
      to = unicode::trim_start(to.substr(preposition.size()));
      // One preposition is removed at most. Without the stop, «Дача в В лесу» would lose the
      // second one as well and the new name would shrink from «В лесу» to «лесу».
      break;
    }
  }
  to = clean_title(to);
  if (from.empty() || to.empty()) return reply(ReplyKind::MissingProjectName);
  auto old_name = check_project_name(from);
  auto new_name = check_project_name(to);
  if (!old_name || !new_name) return reply(ReplyKind::InvalidProjectName);
  return Command{Command::RenameProject{std::move(*old_name), std::move(*new_name)}};
}

// The name in «Дача в архив», «Дача из архива» or «Дача»; none when only the
// archive words or nothing is left.
std::optional<std::string_view> project_name_or_none(std::string_view rest) {
  const std::string lower = to_lower(rest);
  std::size_t end = lower.size();
  for (const std::string_view ending :
       {std::string_view(" в архив"), std::string_view(" из архива")}) {
    // The strict size test leaves a text that is nothing but an ending uncut. «Дача в архив» is 22
    // bytes and its ending 14, so the name ends at byte 8.
    if (lower.size() > ending.size() && lower.ends_with(ending)) {
      end = lower.size() - ending.size();
      break;
    }
  }
  const std::string_view name = clean_title(map_to_utterance(rest, lower, 0, end));
  if (name.empty()) return std::nullopt;
  const std::string name_lower = to_lower(name);
  // After «верни проект из архива» only the archive words are left, without the leading blank that
  // the endings above require. They are caught here, or they would be taken for a project name.
  if (name_lower == "из архива" || name_lower == "в архив") return std::nullopt;
  return name;
}

// Archive and restore need a name.
PlannedCommand named_change(std::string_view rest, auto make) {
  const std::optional<std::string_view> name = project_name_or_none(rest);
  if (!name) return reply(ReplyKind::MissingProjectName);
  auto checked = check_project_name(*name);
  if (!checked) return reply(ReplyKind::InvalidProjectName);
  return Command{make(std::move(*checked))};
}

// Export and continue default to the current project.
PlannedCommand optional_name_change(std::string_view rest, auto make) {
  const std::optional<std::string_view> name = project_name_or_none(rest);
  // The current project is not looked up here: the empty optional is passed on in the command.
  if (!name) return Command{make(std::optional<ProjectName>())};
  auto checked = check_project_name(*name);
  // A name that was said but refused does not fall back to the current project, which would apply
  // the command to a project the user did not name.
  if (!checked) return reply(ReplyKind::InvalidProjectName);
  return Command{make(std::optional<ProjectName>(std::move(*checked)))};
}

// «смета к пятнице»: the title and the next Friday at 00:00.
std::optional<TitledDue> split_weekday_deadline(std::string_view rest) {
  const std::string lower = to_lower(rest);
  for (const WeekdayDeadline& deadline : kWeekdayDeadlines) {
    if (!lower.ends_with(deadline.ending)) continue;
    // In «смета к пятнице» the copy is 28 bytes and the ending 17, so the first 11 bytes, «смета»
    // and a blank, are mapped back and cleaned.
    const std::string_view title =
        clean_title(map_to_utterance(rest, lower, 0, lower.size() - deadline.ending.size()));
    // A deadline with no title before it is not split; plan_record then takes the whole text as
    // the title and sets no due.
    if (title.empty()) return std::nullopt;
    return TitledDue{std::string(title), DuePhrase{DuePhrase::NextWeekday{deadline.weekday, 0, 0}}};
  }
  return std::nullopt;
}

PlannedCommand plan_record(const RecordPhrase& phrase, std::string_view rest, LocalNow now) {
  std::string title;
  std::optional<Command::Instant> due;
  if (phrase.action == RecordAction::Close) {
    // No due is read when closing, so «закрой этап смета к пятнице» closes the title «смета к
    // пятнице», last words included.
    title = clean_title(rest);
  } else {
    // A day named without a clock time («к завтра», «на послезавтра») is
    // due at the start of that day, as a weekday deadline is.
    std::optional<TitledDue> split = split_title_and_due(rest);
    // A later reader is asked only when those before it found nothing, so a due with a clock time
    // is not reduced to its day.
    if (!split) split = split_title_and_day(rest);
    if (!split) split = split_weekday_deadline(rest);
    if (split) {
      title = std::move(split->title);
      // A due that cannot be resolved comes back empty, and the record is still created, without a
      // due.
      due = resolve_routing_time(split->due, now);
    } else {
      title = clean_title(rest);
    }
  }
  if (title.empty()) return reply(ReplyKind::MissingRecordTitle);
  // Record titles obey the same check as project names and travel in the same type; only the
  // replies differ.
  auto checked = check_project_name(title);
  if (!checked) return reply(ReplyKind::InvalidRecordTitle);
  if (phrase.action == RecordAction::Close) {
    return Command{Command::CloseProjectRecord{phrase.kind, std::move(*checked)}};
  }
  return Command{Command::CreateProjectRecord{phrase.kind, due, std::move(*checked)}};
}

}  // namespace

MaybeCommand plan_project_command(std::string_view text, std::string_view lower,
                                  const WholePhrase& whole) {
  const std::string_view question = whole.bare;
  // The question has to equal an entry from end to end, so «какой проект» followed by other words
  // goes on to the phrases below.
  if (std::ranges::find(kCurrentProjectQuestions, question) != kCurrentProjectQuestions.end()) {
    return Command{Command::CurrentProject{}};
  }
  if (const auto rest = strip_command_phrase(text, lower, kStatusPhrases)) {
    return name_or_reply(*rest,
                         [](ProjectName name) { return Command::ProjectStatus{std::move(name)}; });
  }
  if (const auto rest = strip_command_phrase(text, lower, kProjectCreatePhrases)) {
    return name_or_reply(*rest,
                         [](ProjectName name) { return Command::CreateProject{std::move(name)}; });
  }
  if (const auto rest = strip_command_phrase(text, lower, kProjectSelectPhrases)) {
    // Selecting is the one case here that accepts a missing name, and it has to be tested before
    // name_or_reply, which would answer MissingProjectName.
    if (clean_title(*rest).empty()) return Command{Command::Navigate{NavigateTarget::Projects}};
    return name_or_reply(*rest,
                         [](ProjectName name) { return Command::SelectProject{std::move(name)}; });
  }
  return std::nullopt;
}

MaybeCommand plan_project_change(std::string_view text, std::string_view lower) {
  if (const auto rest = strip_command_phrase(text, lower, kProjectRenamePhrases))
    return split_rename(*rest);
  if (const auto rest = strip_command_phrase(text, lower, kArchivePhrases)) {
    return named_change(*rest,
                        [](ProjectName name) { return Command::ArchiveProject{std::move(name)}; });
  }
  if (const auto rest = strip_command_phrase(text, lower, kRestorePhrases)) {
    return named_change(*rest,
                        [](ProjectName name) { return Command::RestoreProject{std::move(name)}; });
  }
  if (const auto rest = strip_command_phrase(text, lower, kExportPhrases)) {
    return optional_name_change(*rest, [](std::optional<ProjectName> name) {
      return Command::ExportProject{std::move(name)};
    });
  }
  if (const auto rest = strip_command_phrase(text, lower, kContinuePhrases)) {
    return optional_name_change(*rest, [](std::optional<ProjectName> name) {
      return Command::ContinueProject{std::move(name)};
    });
  }
  return std::nullopt;
}

namespace {

// The first record phrase that opens the text, with the rest after it.
std::optional<std::pair<const RecordPhrase*, std::string_view>> record_phrase_rest(
    std::string_view text, std::string_view lower) {
  // Every phrase is eight bytes or more, and one that opens the text opens
  // it with the same eight bytes: those are compared as one word first.
  static_assert(std::ranges::all_of(kRecordPhrases,
                                    [](const RecordPhrase& p) { return p.phrase.size() >= 8; }));
  // The load below reads eight bytes, so a shorter text has to leave first.
  if (lower.size() < 8) return std::nullopt;
  // Four two-byte Cyrillic letters fill the word. «доба» leaves the five «добавь» phrases to try,
  // «закр» the six with «закрой», «запи» and «новы» one each; a text with another head runs no
  // prefix test.
  const std::uint64_t head = base::byte_words::load_word(lower.data(), 8);
  for (const RecordPhrase& phrase : kRecordPhrases) {
    if (base::byte_words::load_word(phrase.phrase.data(), 8) != head) continue;
    const CommandPrefix found = try_command_prefix(text, lower, phrase.phrase);
    if (!found.settled) continue;
    // A settled phrase without a rest ends the search, and the phrases after it are not tried.
    if (!found.rest) return std::nullopt;
    // The pointer outlives the call because the table has static storage and the loop binds a
    // reference; the address of a loop copy would dangle.
    return std::pair{&phrase, *found.rest};
  }
  return std::nullopt;
}

}  // namespace

MaybeCommand plan_project_record(std::string_view text, std::string_view lower, LocalNow now) {
  const auto found = record_phrase_rest(text, lower);
  if (!found) return std::nullopt;
  return plan_record(*found->first, found->second, now);
}

// Both predicates take a phrase as the planning families do, up to a word's
// end: «верни проектор» or «закрой этапы» is other speech, and taking it for
// a command would drop what is said after a wake word.
bool is_project_record_phrase(std::string_view text, std::string_view lower) {
  // True as soon as a phrase fits, even when plan_project_record would only reply that the title
  // is missing or invalid.
  return record_phrase_rest(text, lower).has_value();
}

bool is_project_change_phrase(std::string_view text, std::string_view lower) {
  // These are the five phrase lists of plan_project_change. A list added to only one of the two
  // functions would make the predicate and the planner disagree.
  return strip_command_phrase(text, lower, kProjectRenamePhrases) ||
         strip_command_phrase(text, lower, kArchivePhrases) ||
         strip_command_phrase(text, lower, kRestorePhrases) ||
         strip_command_phrase(text, lower, kExportPhrases) ||
         strip_command_phrase(text, lower, kContinuePhrases);
}

}  // namespace kova::core::commands
