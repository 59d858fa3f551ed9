// A fixed clock and a readable one-line form of PlannedCommand, so that the
// command tests read as tables of utterances and expected commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "kova/contracts/timestamp.h"
#include "kova/core/command.h"

namespace kova::core::testing {

// Wednesday 2026-03-11, 10:15:30 local time at UTC+3 (07:15:30 UTC).
inline constexpr std::int32_t kOffset = 3 * 3600;
// This is 20523 whole days after 1970-01-01 plus 26130 seconds, which is 07:15:30 UTC; adding
// kOffset gives 10:15:30 on the same day.
inline constexpr std::int64_t kNowUtcSeconds = 1773213330;

// Called without arguments it gives the fixed clock; a test can move the instant or the zone
// separately. The offset changes only the local reading, not the instant.
inline LocalNow fixed_now(std::int64_t utc_seconds = kNowUtcSeconds,
                          std::int32_t offset = kOffset) {
  // The result of from_parts is dereferenced without a test, so utc_seconds must be a value that
  // from_parts accepts.
  return LocalNow{*contracts::Timestamp::from_parts(utc_seconds, 0), offset};
}

// "2026-03-12 09:00" (local time of the instant, seconds shown when not 0)
// followed by the offset when it is not the fixed one.
inline std::string local_time(const contracts::OffsetDateTime& at) {
  // Shifting by the offset first lets the plain day arithmetic below yield the local date and time
  // instead of the UTC ones.
  const std::int64_t local = at.utc.seconds() + at.offset_seconds;
  std::int64_t days = local / 86400;
  std::int64_t second_of_day = local % 86400;
  // Division truncates toward zero, so a local time before 1970 leaves a negative remainder. For
  // -1 the pair (0, -1) becomes (-1, 86399), that is 23:59:59 on 1969-12-31.
  if (second_of_day < 0) {
    second_of_day += 86400;
    --days;
  }
  std::string out = contracts::format_date(*contracts::CivilDate::from_days_since_epoch(days));
  // Writes exactly two digits and holds for 0 to 99 only; the hours, minutes and seconds passed
  // below stay within 0 to 59.
  const auto two = [&out](std::int64_t value) {
    out.push_back(static_cast<char>('0' + value / 10));
    out.push_back(static_cast<char>('0' + value % 10));
  };
  out.push_back(' ');
  two(second_of_day / 3600);
  out.push_back(':');
  two(second_of_day / 60 % 60);
  // Whole minutes stay short, so 09:00:00 prints as "09:00", while the fixed clock itself prints
  // as "10:15:30".
  if (second_of_day % 60 != 0) {
    out.push_back(':');
    two(second_of_day % 60);
  }
  // The offset is printed in seconds, so UTC-5 appends " offset -18000". A command planned in an
  // unexpected zone therefore fails the string comparison even when its local time matches.
  if (at.offset_seconds != kOffset) out += " offset " + std::to_string(at.offset_seconds);
  return out;
}

// The enum value is used directly as an index, so the names must stay in the declaration order of
// ReplyKind, numbered from 0, and a new kind needs its name at the same position.
inline std::string_view reply_name(ReplyKind kind) {
  constexpr std::string_view kNames[] = {"Silent",
                                         "Greeting",
                                         "Thanks",
                                         "NotUnderstood",
                                         "MissingTaskTitle",
                                         "InvalidTaskTitle",
                                         "MissingMemoryContent",
                                         "InvalidMemoryContent",
                                         "MissingNoteTitle",
                                         "InvalidNoteTitle",
                                         "MissingProjectName",
                                         "InvalidProjectName",
                                         "MissingRecordTitle",
                                         "InvalidRecordTitle",
                                         "MissingTimerDuration",
                                         "MissingEventTime",
                                         "MissingRecallQuery",
                                         "MissingSearchQuery",
                                         "MissingImagePrompt"};
  // The array is local, but the returned view points at the characters of a string literal, which
  // live as long as the program. There are 19 names, so the value must be below 19.
  return kNames[static_cast<std::size_t>(kind)];
}

// Indexed by the enum value like reply_name: the six names must follow the order of
// ProjectRecordKind.
inline std::string_view record_kind_name(ProjectRecordKind kind) {
  constexpr std::string_view kNames[] = {"milestone",   "risk",       "decision",
                                         "stakeholder", "workstream", "dependency"};
  return kNames[static_cast<std::size_t>(kind)];
}

// The quotes make the limits of a text visible, so an empty text shows as «» and stray spaces at
// either end show up in a comparison.
inline std::string in_quotes(std::string_view text) {
  return "«" + std::string(text) + "»";
}

// Works for any value type whose str() result converts to a string view. The absent case is
// unquoted, so it differs from a title that reads «none».
template <typename T>
std::string optional_text(const std::optional<T>& value) {
  return value ? in_quotes(value->str()) : std::string("none");
}

inline std::string optional_time(const std::optional<contracts::OffsetDateTime>& at) {
  return at ? local_time(*at) : std::string("none");
}

// One line per command, e.g. "CreateTask 2026-03-12 09:00 «купить хлеб»".
inline std::string describe(const PlannedCommand& command) {
  using C = PlannedCommand;
  // There is no catch-all overload, so std::visit compiles only if each alternative of command.v
  // is accepted here. A new kind of command needs its own overload before the tests build.
  struct Visitor {
    // Any mode other than Text prints as "describe".
    std::string operator()(const C::ReadScreen& c) const {
      return c.mode == ScreenReadMode::Text ? "ReadScreen text" : "ReadScreen describe";
    }
    std::string operator()(const C::PressControl& c) const {
      return "PressControl " + in_quotes(c.label);
    }
    // The time slot is filled even without a due time, as in "CreateTask none «купить хлеб»", so
    // the title keeps its place.
    std::string operator()(const C::CreateTask& c) const {
      return "CreateTask " + optional_time(c.due) + " " + in_quotes(c.title.str());
    }
    std::string operator()(const C::RememberEpisode& c) const {
      return "RememberEpisode " + in_quotes(c.content.str());
    }
    std::string operator()(const C::CreateNote& c) const {
      return "CreateNote " + in_quotes(c.title.str()) + " " + in_quotes(c.body.str());
    }
    std::string operator()(const C::CreateProject& c) const {
      return "CreateProject " + in_quotes(c.name.str());
    }
    std::string operator()(const C::SelectProject& c) const {
      return "SelectProject " + in_quotes(c.name.str());
    }
    std::string operator()(const C::CurrentProject&) const { return "CurrentProject"; }
    std::string operator()(const C::ProjectStatus& c) const {
      return "ProjectStatus " + in_quotes(c.name.str());
    }
    // The order is kind, due time, title; a risk without a due time starts "CreateProjectRecord
    // risk none".
    std::string operator()(const C::CreateProjectRecord& c) const {
      return "CreateProjectRecord " + std::string(record_kind_name(c.kind)) + " " +
             optional_time(c.due) + " " + in_quotes(c.title.str());
    }
    std::string operator()(const C::CloseProjectRecord& c) const {
      return "CloseProjectRecord " + std::string(record_kind_name(c.kind)) + " " +
             in_quotes(c.title.str());
    }
    // The old name comes first and the new one second, so swapped names change the line.
    std::string operator()(const C::RenameProject& c) const {
      return "RenameProject " + in_quotes(c.from.str()) + " " + in_quotes(c.to.str());
    }
    std::string operator()(const C::ArchiveProject& c) const {
      return "ArchiveProject " + in_quotes(c.name.str());
    }
    std::string operator()(const C::RestoreProject& c) const {
      return "RestoreProject " + in_quotes(c.name.str());
    }
    // The name is optional here, and a command without one prints "ExportProject none".
    std::string operator()(const C::ExportProject& c) const {
      return "ExportProject " + optional_text(c.name);
    }
    std::string operator()(const C::ContinueProject& c) const {
      return "ContinueProject " + optional_text(c.name);
    }
    std::string operator()(const C::StartWorkingSet&) const { return "StartWorkingSet"; }
    std::string operator()(const C::DaySummary&) const { return "DaySummary"; }
    std::string operator()(const C::WeekSummary&) const { return "WeekSummary"; }
    std::string operator()(const C::MorningBrief&) const { return "MorningBrief"; }
    // The explicit std::string is needed because the literal and the conditional's result are both
    // character pointers, which + cannot join. Any state but Open prints as "completed".
    std::string operator()(const C::CompleteTask& c) const {
      return std::string("CompleteTask ") + (c.state == TaskState::Open ? "open " : "completed ") +
             optional_text(c.title);
    }
    // The "day-only" mark stands between time and title, so two commands with the same instant but
    // a different day_only flag give different lines.
    std::string operator()(const C::SetTaskDue& c) const {
      return "SetTaskDue " + optional_time(c.due) + (c.day_only ? " day-only " : " ") +
             optional_text(c.title);
    }
    // Both ends carry their full date, so an event that runs past midnight reads unambiguously.
    std::string operator()(const C::CreateEvent& c) const {
      return "CreateEvent " + local_time(c.start) + " to " + local_time(c.end) + " " +
             in_quotes(c.title.str());
    }
    std::string operator()(const C::MoveEvent& c) const {
      return "MoveEvent " + local_time(c.start) + " " + optional_text(c.title);
    }
    std::string operator()(const C::Recall& c) const {
      return std::string("Recall ") +
             (c.source == RecallSource::Memory ? "memory " : "knowledge ") + in_quotes(c.query);
    }
    std::string operator()(const C::Reserved& c) const { return "Reserved " + in_quotes(c.text); }
    std::string operator()(const C::WebSearch& c) const {
      return "WebSearch " + in_quotes(c.query);
    }
    std::string operator()(const C::GenerateImage& c) const {
      return "GenerateImage " + in_quotes(c.prompt);
    }
    std::string operator()(const C::MoveOpenTasks&) const { return "MoveOpenTasks"; }
    std::string operator()(const C::SetVpn& c) const { return c.on ? "SetVpn on" : "SetVpn off"; }
    std::string operator()(const C::Navigate& c) const {
      return "Navigate " + std::string(section_name(c.target));
    }
    std::string operator()(const C::Reply& c) const {
      return "Reply " + std::string(reply_name(c.kind));
    }
    std::string operator()(const C::Unsupported& c) const {
      // The order must match the values of the feature enum, as the value is the index.
      constexpr std::string_view kNames[] = {"meeting_search", "telegram_send", "computer_control"};
      return "Unsupported " + std::string(kNames[static_cast<std::size_t>(c.feature)]);
    }
  };
  return std::visit(Visitor{}, command.v);
}

// The planned command of `utterance` at the fixed clock, described.
inline std::string plan(std::string_view utterance, LocalNow now = fixed_now()) {
  // Planning and printing happen in one step, so a failing table row shows the whole command as
  // text.
  return describe(plan_command(utterance, now));
}

// Both members are views that own nothing; the tables fill them with literals. A string built at
// run time would have to outlive the table.
struct PlanCase {
  std::string_view utterance;
  std::string_view expected;
};

// A case whose utterance the table builds (a long or padded text).
struct OwnedPlanCase {
  // Owned, so a temporary such as a concatenation can be stored here; the expected text remains a
  // view and still needs storage that outlives it.
  std::string utterance;
  std::string_view expected;
};

}  // namespace kova::core::testing
