// Typed and spoken commands understood by fixed phrase rules.
//
// plan_command reads one utterance into a PlannedCommand without a language
// model: phrase lists compared with a lower-case copy of the text as
// prefixes, whole texts or searched words, never regular expressions. Every
// text a command carries is cut from the user's own text, so it keeps the
// user's capitals; every time it carries is resolved against the caller's
// LocalNow.
//
//   const LocalNow now{.utc = current_instant, .offset_seconds = 3 * 3600};
//   PlannedCommand command = plan_command("Кова, напомни завтра в 9 купить хлеб", now);
//   if (auto* task = std::get_if<PlannedCommand::CreateTask>(&command.v)) {
//     // task->title.str() == "купить хлеб", task->due is tomorrow 09:00 local
//   }
//
// plan_command never fails: an utterance that is no command, or a command
// whose part is missing or breaks a rule, is a Reply of a fixed kind. It keeps
// no state; any thread may call it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kova/base/compiled_variant.h"
#include "kova/contracts/day.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/contracts/projects.h"
#include "kova/contracts/timestamp.h"
#include "kova/core/section_phrase.h"
#include "kova/core/spoken_time.h"

namespace kova::core {

// What the assistant answers instead of acting. One byte, in this order.
enum class ReplyKind : std::uint8_t {
  Silent = 0,                 // only the address was said
  Greeting = 1,               // a bare greeting
  Thanks = 2,                 // a bare thanks
  NotUnderstood = 3,          // no command recognised
  MissingTaskTitle = 4,       // a task or event command without a title
  InvalidTaskTitle = 5,       // the title breaks the task title rules
  MissingMemoryContent = 6,   // a remember command without content
  InvalidMemoryContent = 7,   // content over 65536 characters or otherwise refused
  MissingNoteTitle = 8,       // a note command without text
  InvalidNoteTitle = 9,       // the note text breaks the note title or body rules
  MissingProjectName = 10,    // a project command without a name
  InvalidProjectName = 11,    // the name breaks the project name rules
  MissingRecordTitle = 12,    // a project record command without a title
  InvalidRecordTitle = 13,    // the record title breaks the project name rules
  MissingTimerDuration = 14,  // a timer without a recognisable duration
  MissingEventTime = 15,      // an event without a start that can be resolved
  MissingRecallQuery = 16,    // a memory or knowledge search without a usable query
  MissingSearchQuery = 17,    // a web search without a usable query
  MissingImagePrompt = 18,    // an image command without a usable prompt
};

// The app section a command opens; the same numbering as Section.
using NavigateTarget = Section;

// Requests that commands recognise but do not carry out.
enum class UnsupportedFeature : std::uint8_t {
  MeetingSearch = 0,    // "meeting_search"
  TelegramSend = 1,     // "telegram_send"
  ComputerControl = 2,  // "computer_control"
};

// The kinds of records a project keeps.
enum class ProjectRecordKind : std::uint8_t {
  Milestone = 0,
  Risk = 1,
  Decision = 2,
  Stakeholder = 3,
  Workstream = 4,
  Dependency = 5,
};

// Where a recall searches.
enum class RecallSource : std::uint8_t { Memory = 0, Knowledge = 1 };

// Read the text on the screen aloud, or describe what the screen shows.
enum class ScreenReadMode : std::uint8_t { Text = 1, Describe = 2 };

using TaskState = contracts::day::TaskState;

// Limits of the texts a command carries, in characters.
inline constexpr std::size_t kControlLabelMaxChars = 128;
inline constexpr std::size_t kRecallQueryMaxChars = 300;
inline constexpr std::size_t kSearchQueryMaxChars = 300;
inline constexpr std::size_t kImagePromptMaxChars = 4000;

// The understood command of an utterance. The alternatives of `v` are in
// their fixed numbering 0..32; `v.index()` is that number. Instants are UTC
// with the caller's offset kept.
struct PlannedCommand {
  using Instant = contracts::OffsetDateTime;
  using TaskTitle = contracts::day::TaskTitle;
  using ProjectName = contracts::projects::ProjectName;

  struct ReadScreen {
    ScreenReadMode mode = ScreenReadMode::Text;
    friend bool operator==(const ReadScreen&, const ReadScreen&) = default;
  };
  struct PressControl {
    std::string label;  // lower case, 1 to 128 characters
    friend bool operator==(const PressControl&, const PressControl&) = default;
  };
  struct CreateTask {
    std::optional<Instant> due;
    TaskTitle title;
    friend bool operator==(const CreateTask&, const CreateTask&) = default;
  };
  struct RememberEpisode {
    contracts::knowledge_memory::MemoryText content;
    friend bool operator==(const RememberEpisode&, const RememberEpisode&) = default;
  };
  struct CreateNote {
    contracts::knowledge_memory::NoteTitle title;
    contracts::knowledge_memory::MemoryText body;
    friend bool operator==(const CreateNote&, const CreateNote&) = default;
  };
  struct CreateProject {
    ProjectName name;
    friend bool operator==(const CreateProject&, const CreateProject&) = default;
  };
  struct SelectProject {
    ProjectName name;
    friend bool operator==(const SelectProject&, const SelectProject&) = default;
  };
  struct CurrentProject {
    friend bool operator==(const CurrentProject&, const CurrentProject&) = default;
  };
  struct ProjectStatus {
    ProjectName name;
    friend bool operator==(const ProjectStatus&, const ProjectStatus&) = default;
  };
  struct CreateProjectRecord {
    ProjectRecordKind kind = ProjectRecordKind::Milestone;
    std::optional<Instant> due;
    ProjectName title;  // a record title follows the project name rules
    friend bool operator==(const CreateProjectRecord&, const CreateProjectRecord&) = default;
  };
  struct CloseProjectRecord {
    ProjectRecordKind kind = ProjectRecordKind::Milestone;
    ProjectName title;
    friend bool operator==(const CloseProjectRecord&, const CloseProjectRecord&) = default;
  };
  struct RenameProject {
    ProjectName from;
    ProjectName to;
    friend bool operator==(const RenameProject&, const RenameProject&) = default;
  };
  struct ArchiveProject {
    ProjectName name;
    friend bool operator==(const ArchiveProject&, const ArchiveProject&) = default;
  };
  struct RestoreProject {
    ProjectName name;
    friend bool operator==(const RestoreProject&, const RestoreProject&) = default;
  };
  struct ExportProject {
    std::optional<ProjectName> name;  // none: the current project
    friend bool operator==(const ExportProject&, const ExportProject&) = default;
  };
  struct ContinueProject {
    std::optional<ProjectName> name;  // none: the current project
    friend bool operator==(const ContinueProject&, const ContinueProject&) = default;
  };
  struct StartWorkingSet {
    friend bool operator==(const StartWorkingSet&, const StartWorkingSet&) = default;
  };
  struct DaySummary {
    friend bool operator==(const DaySummary&, const DaySummary&) = default;
  };
  struct WeekSummary {
    friend bool operator==(const WeekSummary&, const WeekSummary&) = default;
  };
  struct MorningBrief {
    friend bool operator==(const MorningBrief&, const MorningBrief&) = default;
  };
  struct CompleteTask {
    TaskState state = TaskState::Completed;
    std::optional<TaskTitle> title;  // none: the task in focus
    friend bool operator==(const CompleteTask&, const CompleteTask&) = default;
  };
  struct SetTaskDue {
    std::optional<Instant> due;  // none: remove the due
    std::optional<TaskTitle> title;
    // The due names a day without a clock time («на послезавтра»), given
    // as that day's start: a task due at a time of day keeps that time.
    bool day_only = false;
    friend bool operator==(const SetTaskDue&, const SetTaskDue&) = default;
  };
  struct CreateEvent {
    Instant start;
    Instant end;
    TaskTitle title;
    friend bool operator==(const CreateEvent&, const CreateEvent&) = default;
  };
  struct MoveEvent {
    Instant start;
    std::optional<TaskTitle> title;
    friend bool operator==(const MoveEvent&, const MoveEvent&) = default;
  };
  struct Recall {
    RecallSource source = RecallSource::Memory;
    std::string query;  // not empty; at most 300 characters from the phrase rules
    friend bool operator==(const Recall&, const Recall&) = default;
  };
  // A slot kept for a text-carrying command that nothing produces yet.
  struct Reserved {
    std::string text;
    friend bool operator==(const Reserved&, const Reserved&) = default;
  };
  struct WebSearch {
    std::string query;  // 1 to 300 characters
    friend bool operator==(const WebSearch&, const WebSearch&) = default;
  };
  struct GenerateImage {
    std::string prompt;  // 1 to 4000 characters
    friend bool operator==(const GenerateImage&, const GenerateImage&) = default;
  };
  struct MoveOpenTasks {
    friend bool operator==(const MoveOpenTasks&, const MoveOpenTasks&) = default;
  };
  struct SetVpn {
    bool on = false;
    friend bool operator==(const SetVpn&, const SetVpn&) = default;
  };
  struct Navigate {
    NavigateTarget target = NavigateTarget::Layout;
    friend bool operator==(const Navigate&, const Navigate&) = default;
  };
  struct Reply {
    ReplyKind kind = ReplyKind::NotUnderstood;
    friend bool operator==(const Reply&, const Reply&) = default;
  };
  struct Unsupported {
    UnsupportedFeature feature = UnsupportedFeature::MeetingSearch;
    friend bool operator==(const Unsupported&, const Unsupported&) = default;
  };

  // Its copies, moves, destruction and comparison are compiled once, in
  // planned_command.cpp, rather than in every file that passes a command on.
  KOVA_COMPILED_VARIANT(Kind, ReadScreen, PressControl, CreateTask, RememberEpisode, CreateNote,
                        CreateProject, SelectProject, CurrentProject, ProjectStatus,
                        CreateProjectRecord, CloseProjectRecord, RenameProject, ArchiveProject,
                        RestoreProject, ExportProject, ContinueProject, StartWorkingSet, DaySummary,
                        WeekSummary, MorningBrief, CompleteTask, SetTaskDue, CreateEvent, MoveEvent,
                        Recall, Reserved, WebSearch, GenerateImage, MoveOpenTasks, SetVpn, Navigate,
                        Reply, Unsupported);
  Kind v;

  friend bool operator==(const PlannedCommand&, const PlannedCommand&) = default;
};

// The command of one utterance, typed or spoken. Wake words, the address and
// leading fillers are removed first; nothing left is Reply(Silent).
[[nodiscard]] PlannedCommand plan_command(std::string_view utterance, LocalNow now);

// ------------------------------------------------------------ shared text rules

// Trims white space, removes every trailing ".", ",", ":" and ";" (a blank
// stops the removal) and trims again. Task, event, project and record titles
// are all cleaned so before they are checked.
[[nodiscard]] std::string_view clean_title(std::string_view text) noexcept;

// `text` without its trailing ".", ",", ";" and ":" characters.
[[nodiscard]] std::string_view trim_title_punctuation(std::string_view text) noexcept;

// A due expression cut from a task, event or record text, tried in order:
// a leading "YYYY-MM-DD в HH:MM" with the title after it; a trailing clock
// phrase after a date word («отчёт 2026-05-04 в 10»); a relative duration
// («через 15 минут позвонить»); a leading day and time («завтра в 9
// позвонить»); a title before a day and time («позвонить завтра в 9»). The
// title keeps the user's capitals and may be empty only for a bare relative
// duration. None when no form fits. A text of more than 1024 characters is
// read with its long runs of blanks and of title punctuation cut short; one
// still too long is read at its ends, where a due expression stands, and
// then the text itself stands for its title, which no title check passes.
[[nodiscard]] std::optional<TitledDue> split_title_and_due(std::string_view text);

// A text that is nothing but a due expression («на завтра», «завтра в 10»,
// «через час», «в пятницу», «2026-05-04 в 9»). A day named without a clock
// time is that day at 00:00 local time.
[[nodiscard]] std::optional<DuePhrase> bare_due(std::string_view text);

// The project name rules: not empty, at most 120 characters, no white space
// at either end, no control character.
[[nodiscard]] std::expected<contracts::projects::ProjectName, contracts::projects::ValidationError>
check_project_name(std::string_view text);

}  // namespace kova::core
