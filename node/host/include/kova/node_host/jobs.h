// The background jobs the node hands to worker threads and their results:
// job keys and kinds, scene jobs and their results, local jobs and their
// replies, streamed chunks and the registry of cancelled answer jobs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kova/base/compiled_variant.h"
#include "kova/contracts/code_queue.h"
#include "kova/contracts/day.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/operation.h"
#include "kova/engine/coding_ports.h"
#include "kova/engine/ports.h"
#include "kova/history/page.h"
#include "kova/local_domains/memory.h"
#include "kova/mail/composer.h"
#include "kova/mail_storage/drafts.h"
#include "kova/node_host/calendar_provider.h"
#include "kova/node_host/create_task.h"
#include "kova/node_host/discovery_jobs.h"
#include "kova/node_host/file_move.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/meeting_forms.h"
#include "kova/node_host/routine_jobs.h"
#include "kova/node_host/vpn_facts.h"
#include "kova/note_storage/reads.h"
#include "kova/notes/presentation.h"
#include "kova/os/native/machine_state.h"
#include "kova/presence/runtime.h"
#include "kova/session/brain_form.h"
#include "kova/session/project_screens.h"
#include "kova/session/session_action.h"
#include "kova/session/task_forms.h"
#include "kova/sql/error.h"
#include "kova/tasks/presentation.h"
#include "kova/wire/view.h"

namespace kova::node_host {

// What identifies a job in results, streamed chunks and the cancel
// registry: the job id together with the node session id.
struct JobKey {
  contracts::Uuid job;
  contracts::Uuid session;
  [[nodiscard]] bool empty() const noexcept { return job.is_nil(); }
  friend auto operator<=>(const JobKey&, const JobKey&) = default;
};

// What the node waits for; 68 kinds by number (0 to 67). The kind selects
// the handler of the job's result and the stage caption that the "working"
// event shows. Kinds the node starts today have names; the others are used
// by number until their screens exist.
enum class JobKind : std::uint8_t {
  Meeting = 1,         // "Смотрю календарь": a request of the meeting screens
  WriteMail = 5,       // "Пишу письмо": a mail being written; survives "stop"
  FileMoveCheck = 13,  // "Работаю": the check of a file move
  FileOperation = 14,  // "Работаю": a file move's submission, decision or status
  Answer = 15,         // "Думаю": an answer of the language model (cancellable)
  ModelCheck = 16,     // "Думаю": does the model answer?
  ReadDay = 17,        // "Читаю день"
  CreateTask = 18,     // "Записываю задачу"
  ChangeTask = 19,     // "Меняю задачу": a task's done state or an edit
  DeleteTask = 20,     // "Удаляю задачу"
  RecallMemory = 8,    // "Вспоминаю": a recall of memory episodes
  RememberMemory = 9,  // "Запоминаю": a memory episode saved or deleted
  History = 36,        // "Читаю историю": a page of the operation history
  SavePerson = 37,     // "Смотрю людей": a person record written
  Projects = 50,       // "Смотрю проекты": a project read, operation or export
  Routines = 51,       // "Работаю": a routine read, save, archive or run
  OperationCheck = 63,  // "Читаю историю": one operation's status, or its cancel
  CalendarCheck = 59,   // "Смотрю календарь": an interrupted calendar operation
  MemoryProjects = 12,  // "Вспоминаю": the projects a new memory may be linked with
  ReadNotes = 27,       // "Читаю заметки": a page of notes
  ListPeople = 38,      // "Смотрю людей": the people
  DeleteNote = 21,      // "Удаляю заметку"
  SaveNote = 29,        // "Сохраняю заметку": a note written from its editor
  Code = 32,            // "Работаю": a coding request of the code screens
};
inline constexpr std::uint8_t kJobKindCount = 68;

// The stage caption of a kind ("Читаю почту", "Думаю", ...); empty for a
// number outside 0..67.
[[nodiscard]] std::string_view stage_caption(JobKind kind) noexcept;

// What the node keeps with a pending job to turn its result into the reply
// of the screen that asked for it.
namespace continuations {
// The day screen, read again, with a line, and the receipt of the operation
// that asked for the read with the action its undo offers. Each read carries
// its own, so two operations ending before either read each keep theirs.
struct DayRefresh {
  kova::wire::Line line;
  std::optional<kova::wire::Receipt> receipt;
  std::optional<session::SessionAction> undo;
  friend bool operator==(const DayRefresh&, const DayRefresh&) = default;
};
// The start screen's creation reply.
struct TaskCreated {
  session::TaskCreation creation;
  friend bool operator==(const TaskCreated&, const TaskCreated&) = default;
};
struct TaskToggled {
  std::string title;
  bool completed = false;
  friend bool operator==(const TaskToggled&, const TaskToggled&) = default;
};
struct TaskDeleted {
  std::string title;
  friend bool operator==(const TaskDeleted&, const TaskDeleted&) = default;
};
// A task edit; the draft goes back to the editor when the save fails.
struct TaskSaved {
  session::TaskEditorDraft draft;
  friend bool operator==(const TaskSaved&, const TaskSaved&) = default;
};
// A file move's decision, or the status of the recorded move (shown as
// the move's status screen, fresh or read back).
struct FileMoveStatus {
  bool fresh = false;
  friend bool operator==(const FileMoveStatus&, const FileMoveStatus&) = default;
};
// What a project job's result becomes: the list (with an outcome line to
// show with it), an operation's outcome, a section of the named project, a
// record operation's outcome (the project's records read again), an
// export's outcome.
struct ProjectReply {
  struct List {
    bool archive = false;
    std::optional<kova::wire::Line> line;
    friend bool operator==(const List&, const List&) = default;
  };
  struct Operation {
    friend bool operator==(const Operation&, const Operation&) = default;
  };
  struct Section {
    contracts::Uuid project_id;
    std::string project_name;
    friend bool operator==(const Section&, const Section&) = default;
  };
  struct RecordOperation {
    contracts::Uuid project_id;
    std::string project_name;
    friend bool operator==(const RecordOperation&, const RecordOperation&) = default;
  };
  struct Export {
    friend bool operator==(const Export&, const Export&) = default;
  };
  std::variant<List, Operation, Section, RecordOperation, Export> v;
  friend bool operator==(const ProjectReply&, const ProjectReply&) = default;
};
// A screen of the desk and communication screens that a local reply
// becomes: the operation history, one operation's status or its cancel,
// the mail draft's save and the saved drafts, a day review, the memories
// and their writes, the people and a person's creation, the notes.
struct Desk {
  enum class Screen : std::uint8_t {
    History,
    Status,
    Cancel,
    Compose,
    Drafts,
    Review,
    Memory,         // the saved memories
    MemorySaved,    // a memory remembered or updated
    MemoryDeleted,  // a memory's deletion asked for, or confirmed
    MemoryKept,     // a memory's deletion cancelled
    People,
    PersonSaved,  // a person's creation asked for, or decided
    Notes,
    NoteSaved,    // a note written from its editor
    NoteDeleted,  // a note deleted from its screen
  };
  Screen screen = Screen::History;
  bool evening = false;  // a review: the evening's, else the morning's
  // The notes: the line (and the receipt of what was just saved, with the
  // action that undoes it) shown in place of the list's own.
  std::optional<kova::wire::Line> line{};
  std::optional<kova::wire::Receipt> receipt{};
  std::optional<session::SessionAction> undo{};
  // A note saved: the editor's draft, shown again when the save failed. A
  // note deleted: its title.
  std::optional<notes::presentation::draft::Draft> note{};
  std::string title{};
  friend bool operator==(const Desk&, const Desk&) = default;
};
// The routines screen that a routine job's result becomes.
struct Routines {
  routine_jobs::PendingRoutineJob pending;
  friend bool operator==(const Routines&, const Routines&) = default;
};
// What a code job's answer is for: reads fail "failed", anything that may
// have changed something fails "unknown" and is never repeated.
struct Code {
  struct Tasks {
    friend bool operator==(const Tasks&, const Tasks&) = default;
  };
  struct Continued {
    friend bool operator==(const Continued&, const Continued&) = default;
  };
  struct TaskChanged {
    friend bool operator==(const TaskChanged&, const TaskChanged&) = default;
  };
  struct Worktrees {
    std::string repository;
    friend bool operator==(const Worktrees&, const Worktrees&) = default;
  };
  struct Changes {
    std::string repository;
    std::string name;
    friend bool operator==(const Changes&, const Changes&) = default;
  };
  struct TerminalOpened {
    std::string root;
    friend bool operator==(const TerminalOpened&, const TerminalOpened&) = default;
  };
  struct TerminalClosed {
    friend bool operator==(const TerminalClosed&, const TerminalClosed&) = default;
  };
  struct Decided {
    friend bool operator==(const Decided&, const Decided&) = default;
  };
  struct TerminalWritten {
    friend bool operator==(const TerminalWritten&, const TerminalWritten&) = default;
  };
  struct TerminalOutput {
    friend bool operator==(const TerminalOutput&, const TerminalOutput&) = default;
  };
  using Variant = std::variant<Tasks, Continued, TaskChanged, Worktrees, Changes, TerminalOpened,
                               TerminalClosed, Decided, TerminalWritten, TerminalOutput>;
  Variant v;
  friend bool operator==(const Code&, const Code&) = default;
};
}  // namespace continuations
KOVA_COMPILED_VARIANT(PendingReply, std::monostate, continuations::DayRefresh,
                      continuations::TaskCreated, continuations::TaskToggled,
                      continuations::TaskDeleted, continuations::TaskSaved,
                      continuations::FileMoveStatus, continuations::ProjectReply,
                      continuations::Desk, continuations::Routines, continuations::Code);

// A job in the node's pending table.
struct PendingJob {
  contracts::Uuid job;
  JobKind kind = JobKind::ModelCheck;
  bool stop_requested = false;  // "stop" asked a job that keeps running to end early
  PendingReply reply;           // none for jobs whose kind alone decides the reply
  friend bool operator==(const PendingJob&, const PendingJob&) = default;
};

// The workers that take scene jobs, with their channel capacities.
enum class Worker : std::uint8_t {
  Host,     // "kova-scene-host" (16)
  Code,     // "kova-scene-code" (16)
  Social,   // "kova-scene-social" (1)
  Video,    // "kova-scene-video" (4)
  History,  // "kova-scene-history" (2)
};

namespace scene_jobs {
// Does the language model answer?
struct ModelCheck {
  friend bool operator==(const ModelCheck&, const ModelCheck&) = default;
};
// Read the brain settings (no change) or store a change; answered, unkeyed,
// with the same request id.
struct BrainSettings {
  std::optional<session::BrainChange> change;  // the settings to store, from the settings form
  contracts::Uuid request;
  friend bool operator==(const BrainSettings&, const BrainSettings&) = default;
};
// Show or hide the presence (or only read its state, with no switches).
struct PresenceToggle {
  struct Switches {
    bool shown = false;  // enabled
    bool calm = false;   // "calm" display mode, else "animated"
    friend bool operator==(const Switches&, const Switches&) = default;
  };
  std::optional<Switches> switches;
  friend bool operator==(const PresenceToggle&, const PresenceToggle&) = default;
};
// How many tasks are open.
struct OpenTaskCount {
  friend bool operator==(const OpenTaskCount&, const OpenTaskCount&) = default;
};
// Create one day task from a typed or spoken request.
struct CreateTask {
  CreateTaskRequest request;
  friend bool operator==(const CreateTask&, const CreateTask&) = default;
};
// Check a file move: the source's fingerprint, whether the destination is taken.
struct CheckFileMove {
  std::string source;
  std::string destination;
  friend bool operator==(const CheckFileMove&, const CheckFileMove&) = default;
};
// Submit a checked move under the operation derived from `intent_id`.
struct SubmitFileMove {
  FileMoveCheck check;
  contracts::Uuid intent_id;
  friend bool operator==(const SubmitFileMove&, const SubmitFileMove&) = default;
};
// A project job: read the list or a section, run an operation through the
// engine (origin "manual"), or export a project.
struct Project {
  struct List {
    friend bool operator==(const List&, const List&) = default;
  };
  struct Section {
    contracts::Uuid project_id;
    session::project_action::Section section = session::project_action::Section::Tasks;
    friend bool operator==(const Section&, const Section&) = default;
  };
  struct Operation {
    contracts::projects::Intent intent;
    contracts::Timestamp submitted_at;  // whole milliseconds
    friend bool operator==(const Operation&, const Operation&) = default;
  };
  struct Export {
    contracts::Uuid project_id;
    contracts::Uuid intent_id;
    contracts::Timestamp submitted_at;
    friend bool operator==(const Export&, const Export&) = default;
  };
  std::variant<List, Section, Operation, Export> v;
  friend bool operator==(const Project&, const Project&) = default;
};
// A coding request, served by "kova-scene-code": the coding checkpoints
// and queue, worktrees, a worktree's changes, a code operation, a decision,
// terminal input and output, and the outside agents' status and login.
struct Code {
  struct List {
    friend bool operator==(const List&, const List&) = default;
  };
  struct LoadCheckpoint {
    std::string key;
    std::optional<std::uint32_t> expected_revision;
    friend bool operator==(const LoadCheckpoint&, const LoadCheckpoint&) = default;
  };
  struct Prioritize {
    contracts::Uuid task_id;
    contracts::coding::QueuePriority priority = contracts::coding::QueuePriority::Normal;
    friend bool operator==(const Prioritize&, const Prioritize&) = default;
  };
  struct Cancel {
    contracts::Uuid task_id;
    friend bool operator==(const Cancel&, const Cancel&) = default;
  };
  struct ListWorktrees {
    std::string repository;
    friend bool operator==(const ListWorktrees&, const ListWorktrees&) = default;
  };
  struct ReadChanges {
    std::string repository;
    std::string name;
    friend bool operator==(const ReadChanges&, const ReadChanges&) = default;
  };
  struct Run {
    contracts::coding::Intent intent;
    friend bool operator==(const Run&, const Run&) = default;
  };
  struct Decide {
    contracts::ConfirmationIntent decision;
    friend bool operator==(const Decide&, const Decide&) = default;
  };
  struct TerminalWrite {
    contracts::TerminalSessionId session_id;
    std::string text;
    friend bool operator==(const TerminalWrite&, const TerminalWrite&) = default;
  };
  struct TerminalRead {
    contracts::TerminalSessionId session_id;
    std::uint64_t cursor = 0;
    friend bool operator==(const TerminalRead&, const TerminalRead&) = default;
  };
  struct ProviderStatus {
    contracts::coding::AgentProvider provider = contracts::coding::AgentProvider::Codex;
    friend bool operator==(const ProviderStatus&, const ProviderStatus&) = default;
  };
  struct ProviderLogin {
    contracts::coding::AgentProvider provider = contracts::coding::AgentProvider::Codex;
    friend bool operator==(const ProviderLogin&, const ProviderLogin&) = default;
  };
  std::variant<List, LoadCheckpoint, Prioritize, Cancel, ListWorktrees, ReadChanges, Run, Decide,
               TerminalWrite, TerminalRead, ProviderStatus, ProviderLogin>
      v;
  std::optional<contracts::WorkId> work_id;  // the work item the request is made for
  friend bool operator==(const Code&, const Code&) = default;
};

// A routine job (routine_jobs.h).
struct Routines {
  routine_jobs::Request request;
  friend bool operator==(const Routines&, const Routines&) = default;
};
// A document discovery job (discovery_jobs.h); the job's id is its request id.
struct Discovery {
  discovery_jobs::Job job;
  friend bool operator==(const Discovery&, const Discovery&) = default;
};
// A request of the meeting screens (meeting_requests.h).
struct Meeting {
  MeetingRequest request;
  friend bool operator==(const Meeting&, const Meeting&) = default;
};
}  // namespace scene_jobs

KOVA_COMPILED_VARIANT(SceneJobKind, scene_jobs::ModelCheck, scene_jobs::BrainSettings,
                      scene_jobs::PresenceToggle, scene_jobs::OpenTaskCount, scene_jobs::CreateTask,
                      scene_jobs::CheckFileMove, scene_jobs::SubmitFileMove, scene_jobs::Project,
                      scene_jobs::Code, scene_jobs::Routines, scene_jobs::Discovery,
                      scene_jobs::Meeting);

// A job for a scene worker. Its family decides the worker (worker_for).
struct SceneJob {
  JobKey key;  // empty for the unkeyed brain settings job
  SceneJobKind v;
  friend bool operator==(const SceneJob&, const SceneJob&) = default;
};

// The worker that serves `job`.
[[nodiscard]] Worker worker_for(const SceneJob& job) noexcept;

namespace local_jobs {
// Read the day (tasks and events) for the day screen.
struct ReadDay {
  friend bool operator==(const ReadDay&, const ReadDay&) = default;
};
// Look at the calendar operation that a stop interrupted.
struct CheckCalendarOperation {
  friend bool operator==(const CheckCalendarOperation&, const CheckCalendarOperation&) = default;
};
// Read the calendar.
struct ReadCalendar {
  friend bool operator==(const ReadCalendar&, const ReadCalendar&) = default;
};
// Close the mail draft the composer holds.
struct CloseMailDraft {
  friend bool operator==(const CloseMailDraft&, const CloseMailDraft&) = default;
};
// A note, memory or knowledge request, carried as its words.
struct DomainRequest {
  std::string words;
  friend bool operator==(const DomainRequest&, const DomainRequest&) = default;
};
// Read the tasks.
struct ReadTasks {
  friend bool operator==(const ReadTasks&, const ReadTasks&) = default;
};
// Where an operation stands.
struct OperationStatus {
  contracts::OperationId operation;
  friend bool operator==(const OperationStatus&, const OperationStatus&) = default;
};
// The user's confirm or cancel of an operation run through the host's
// effects.
struct HostDecision {
  contracts::ConfirmationIntent decision;
  friend bool operator==(const HostDecision&, const HostDecision&) = default;
};
// Run one day-task operation (a state change, a deletion, an edit) through
// the operation engine over the host's effects, with the origin "manual".
struct TaskOperation {
  tasks::presentation::TaskRequest request;
  friend bool operator==(const TaskOperation&, const TaskOperation&) = default;
};
// The VPN's status, for the VPN screen.
struct VpnStatus {
  friend bool operator==(const VpnStatus&, const VpnStatus&) = default;
};
// Turn the VPN on or off.
struct VpnSetEnabled {
  bool on = false;
  friend bool operator==(const VpnSetEnabled&, const VpnSetEnabled&) = default;
};
// A request of the calendar screens to the calendar provider
// (calendar_provider.h).
struct CalendarProvider {
  CalendarProviderRequest request;
  friend bool operator==(const CalendarProvider&, const CalendarProvider&) = default;
};
// The calendar events of a month, read from the day before its first day
// to the end of the day after its last, and the tasks.
struct MonthOverview {
  contracts::CivilDate first;
  contracts::CivilDate last;
  friend bool operator==(const MonthOverview&, const MonthOverview&) = default;
};
// The calendar events from 24 hours before now to 48 hours after, and the
// tasks.
struct ThreeDayOverview {
  friend bool operator==(const ThreeDayOverview&, const ThreeDayOverview&) = default;
};
// Compose a mail draft (the local domains' Communications::compose): the
// first step without a decision, the second with the user's decision on
// the recipient's creation.
struct ComposeDraft {
  mail::compose::Draft draft;
  std::optional<contracts::ConfirmationIntent> decision;
  friend bool operator==(const ComposeDraft&, const ComposeDraft&) = default;
};
// The visible mail drafts.
struct ListDrafts {
  friend bool operator==(const ListDrafts&, const ListDrafts&) = default;
};
// The visible person records.
struct ListPeople {
  friend bool operator==(const ListPeople&, const ListPeople&) = default;
};
// The user's decision on a person or draft operation, through an engine
// over the communications facade's store.
struct CommunicationDecision {
  contracts::ConfirmationIntent decision;
  friend bool operator==(const CommunicationDecision&, const CommunicationDecision&) = default;
};
// Run a person or draft intent, with the origin "manual".
struct WriteCommunication {
  contracts::communications_meetings::Intent intent;
  friend bool operator==(const WriteCommunication&, const WriteCommunication&) = default;
};
// Recall memory episodes for the query (all of the newest for a blank one).
struct RecallMemory {
  std::string query;
  friend bool operator==(const RecallMemory&, const RecallMemory&) = default;
};
// Run an episode intent, with the origin "manual".
struct WriteMemory {
  contracts::knowledge_memory::Intent intent;
  friend bool operator==(const WriteMemory&, const WriteMemory&) = default;
};
// The user's decision on an episode operation.
struct MemoryDecision {
  contracts::ConfirmationIntent decision;
  friend bool operator==(const MemoryDecision&, const MemoryDecision&) = default;
};
// A page of notes after the cursor (the first page without one).
struct ReadNotes {
  std::optional<note_storage::NoteCursor> cursor;
  friend bool operator==(const ReadNotes&, const ReadNotes&) = default;
};
// Run a note intent, with the origin "manual".
struct WriteNote {
  contracts::knowledge_memory::Intent intent;
  friend bool operator==(const WriteNote&, const WriteNote&) = default;
};
// One page of the operation history: 20 entries below the journal row
// `before`, or from the newest without it.
struct HistoryPage {
  std::optional<std::int64_t> before;
  friend bool operator==(const HistoryPage&, const HistoryPage&) = default;
};
// The machine's settings and output volume, as the machine screen shows them.
struct MachineState {
  friend bool operator==(const MachineState&, const MachineState&) = default;
};
// Where an operation stands, for its status screen ("Проверить").
struct OperationStatusScreen {
  contracts::OperationId operation;
  friend bool operator==(const OperationStatusScreen&, const OperationStatusScreen&) = default;
};
}  // namespace local_jobs

KOVA_COMPILED_VARIANT(LocalJobKind, local_jobs::ReadDay, local_jobs::CheckCalendarOperation,
                      local_jobs::ReadCalendar, local_jobs::CloseMailDraft,
                      local_jobs::DomainRequest, local_jobs::ReadTasks, local_jobs::OperationStatus,
                      local_jobs::HostDecision, local_jobs::TaskOperation, local_jobs::VpnStatus,
                      local_jobs::VpnSetEnabled, local_jobs::CalendarProvider,
                      local_jobs::MonthOverview, local_jobs::ThreeDayOverview,
                      local_jobs::ComposeDraft, local_jobs::ListDrafts, local_jobs::ListPeople,
                      local_jobs::CommunicationDecision, local_jobs::WriteCommunication,
                      local_jobs::RecallMemory, local_jobs::WriteMemory, local_jobs::MemoryDecision,
                      local_jobs::ReadNotes, local_jobs::WriteNote, local_jobs::HistoryPage,
                      local_jobs::MachineState, local_jobs::OperationStatusScreen);

// A request to the node's local-domains reader.
struct LocalJob {
  JobKey key;
  LocalJobKind v;
  friend bool operator==(const LocalJob&, const LocalJob&) = default;
};

namespace local_replies {
// The tasks shown now, in the store's order (removed ones and those deleted
// on another device left out), or why they could not be read.
using TaskRead = std::expected<std::vector<contracts::day::TaskProjection>, sql::StoreFailure>;
// The day: its tasks, and whether calendar events were read (never, while
// this build carries no calendar).
struct Day {
  TaskRead tasks;
  bool events_read = false;
  friend bool operator==(const Day&, const Day&) = default;
};
struct Tasks {
  TaskRead tasks;
  friend bool operator==(const Tasks&, const Tasks&) = default;
};
// Where the operation stands; none for an unknown operation, and when the
// engine could not tell.
struct OperationStatus {
  std::optional<contracts::OperationStatusProjection> status;
  friend bool operator==(const OperationStatus&, const OperationStatus&) = default;
};
// What the decision did (or why the engine refused it), and where the
// operation stands after it (none when it cannot be read).
struct HostDecision {
  std::expected<engine::OperationOutcome, DesktopFailure> outcome;
  std::optional<contracts::OperationStatusProjection> status;
  friend bool operator==(const HostDecision&, const HostDecision&) = default;
};
// How a task operation came back.
struct TaskOutcome {
  session::DomainOutcome outcome;
  friend bool operator==(const TaskOutcome&, const TaskOutcome&) = default;
};
// The VPN lane's answer: the screen facts, or a code text.
struct Vpn {
  vpn::VpnAnswer answer;
  friend bool operator==(const Vpn&, const Vpn&) = default;
};
// The job's domain does not exist in this build: nothing was read or run.
struct Unavailable {
  friend bool operator==(const Unavailable&, const Unavailable&) = default;
};
// The calendar provider's answer.
struct CalendarProvider {
  CalendarProviderReply reply;
  friend bool operator==(const CalendarProvider&, const CalendarProvider&) = default;
};
// The tasks and the calendar events of an overview; no events, and
// `events_read` false, when the window was refused or the calendar could
// not be read.
struct Overview {
  TaskRead tasks;
  std::vector<contracts::calendar::CalendarEvent> events;
  bool events_read = false;
  friend bool operator==(const Overview&, const Overview&) = default;
};
// A composition step: the draft as it stands (its recipient possibly
// resolved) and the engine's answer to the last call.
struct Composed {
  mail::compose::Draft draft;
  engine::EngineResult<engine::OperationOutcome> result;
  friend bool operator==(const Composed&, const Composed&) = default;
};
// The engine's answer to a write or a decision of the local domains.
struct EngineOutcome {
  engine::EngineResult<engine::OperationOutcome> result;
  friend bool operator==(const EngineOutcome&, const EngineOutcome&) = default;
};
struct Drafts {
  std::expected<std::vector<mail_storage::CommunicationDraftSummary>, sql::StoreFailure> drafts;
  friend bool operator==(const Drafts&, const Drafts&) = default;
};
struct People {
  std::expected<std::vector<contracts::communications_meetings::PersonRecordProjection>,
                sql::StoreFailure>
      people;
  friend bool operator==(const People&, const People&) = default;
};
struct Recalled {
  std::expected<std::vector<local_domains::RecalledEpisode>, sql::StoreFailure> episodes;
  friend bool operator==(const Recalled&, const Recalled&) = default;
};
// A page of notes and, for each note, its sync heads (`heads[i]` for the
// page's note i; empty on a failed read).
struct Notes {
  std::expected<note_storage::NotePage, sql::StoreFailure> page;
  std::vector<std::vector<contracts::Uuid>> heads{};
  friend bool operator==(const Notes& a, const Notes& b) {
    if (a.page.has_value() != b.page.has_value() || a.heads != b.heads) return false;
    if (!a.page) return a.page.error() == b.page.error();
    return a.page->notes == b.page->notes && a.page->next == b.page->next;
  }
};
struct History {
  std::expected<history::OperationHistoryPage, sql::StoreFailure> page;
  friend bool operator==(const History&, const History&) = default;
};
// The machine's settings (keyboard sources, brightness, mute, dark mode,
// Wi-Fi) and the output volume, none when it cannot be read.
struct Machine {
  os::native::MachineState state;
  std::optional<std::uint8_t> volume;
  friend bool operator==(const Machine&, const Machine&) = default;
};
// Where the operation stands for its status screen: none for an unknown
// operation, or why the engine could not tell.
struct StatusScreen {
  std::expected<std::optional<contracts::OperationStatusProjection>, DesktopFailure> status;
  friend bool operator==(const StatusScreen&, const StatusScreen&) = default;
};
}  // namespace local_replies

KOVA_COMPILED_VARIANT(LocalReplyKind, local_replies::Day, local_replies::Tasks,
                      local_replies::OperationStatus, local_replies::HostDecision,
                      local_replies::TaskOutcome, local_replies::Vpn, local_replies::Unavailable,
                      local_replies::CalendarProvider, local_replies::Overview,
                      local_replies::Composed, local_replies::EngineOutcome, local_replies::Drafts,
                      local_replies::People, local_replies::Recalled, local_replies::Notes,
                      local_replies::History, local_replies::Machine, local_replies::StatusScreen);

// The local-domains reader's answer to a LocalJob, with the job's key.
struct LocalReply {
  JobKey key;
  LocalReplyKind v;
  friend bool operator==(const LocalReply&, const LocalReply&) = default;
};

namespace job_results {
enum class ModelAnswer : std::uint8_t { Answered, Failed, Unsure };
struct ModelCheck {
  JobKey key;
  ModelAnswer answer = ModelAnswer::Unsure;
  friend bool operator==(const ModelCheck&, const ModelCheck&) = default;
};
// What the settings worker read or stored; the stored key is never part of it.
struct BrainSummary {
  std::optional<std::string> server;
  std::optional<std::string> model;
  bool local = false;
  bool cloud_dialogue = false;
  bool cloud_commands = false;
  friend bool operator==(const BrainSummary&, const BrainSummary&) = default;
};
// The settings worker's answer to a BrainSettings job (not keyed): a failure
// (none) or the summary.
struct BrainSettings {
  contracts::Uuid request;
  bool save = false;  // the job stored a change (else it read)
  std::optional<BrainSummary> summary;
  friend bool operator==(const BrainSettings&, const BrainSettings&) = default;
};
// Presence cannot be shown: the scene host runs without a presence runtime.
struct PresenceUnavailable {
  friend bool operator==(const PresenceUnavailable&, const PresenceUnavailable&) = default;
};
// The presence after the job (read, or changed and written).
struct PresenceShown {
  presence::PresenceSnapshot snapshot;
  friend bool operator==(const PresenceShown&, const PresenceShown&) = default;
};
// The change was refused or could not be written; the settings stay.
struct PresenceNotChanged {
  presence::PresenceError error = presence::PresenceError::Storage;
  friend bool operator==(const PresenceNotChanged&, const PresenceNotChanged&) = default;
};
struct PresenceToggle {
  JobKey key;
  std::variant<PresenceUnavailable, PresenceShown, PresenceNotChanged> outcome;
  friend bool operator==(const PresenceToggle&, const PresenceToggle&) = default;
};
// The number of open tasks (removed ones not counted), or why the tasks
// could not be read.
struct OpenTaskCount {
  JobKey key;
  std::expected<std::uint64_t, sql::StoreFailure> count;
  friend bool operator==(const OpenTaskCount&, const OpenTaskCount&) = default;
};
// Where the created task's operation stands and the lines the skills want
// said, or the job's failure.
struct CreateTask {
  JobKey key;
  std::expected<CreateTaskJobResult, JobError> outcome;
  friend bool operator==(const CreateTask&, const CreateTask&) = default;
};
// What the check of a file move found.
struct FileMoveChecked {
  JobKey key;
  FileMoveCheck check;
  friend bool operator==(const FileMoveChecked&, const FileMoveChecked&) = default;
};
// Where a submitted move stands (none when the engine does not know it), or
// the job's failure.
struct FileMoveSubmitted {
  JobKey key;
  std::expected<std::optional<contracts::OperationStatusProjection>, JobError> status;
  friend bool operator==(const FileMoveSubmitted&, const FileMoveSubmitted&) = default;
};
// What a project job gives: a read that failed; the list; a section's
// tasks or records; where an operation or export stands (none when the
// engine refused it or could not tell); an export too large to write.
struct Project {
  struct ReadFailed {
    friend bool operator==(const ReadFailed&, const ReadFailed&) = default;
  };
  struct Tasks {
    std::vector<contracts::day::TaskProjection> tasks;
    friend bool operator==(const Tasks&, const Tasks&) = default;
  };
  struct Records {
    std::vector<contracts::projects::ProjectRecordProjection> records;
    friend bool operator==(const Records&, const Records&) = default;
  };
  struct Status {
    std::optional<contracts::OperationStatusProjection> status;
    friend bool operator==(const Status&, const Status&) = default;
  };
  struct TooLarge {
    friend bool operator==(const TooLarge&, const TooLarge&) = default;
  };
  JobKey key;
  std::variant<ReadFailed, session::ProjectList, Tasks, Records, Status, TooLarge> outcome;
  friend bool operator==(const Project&, const Project&) = default;
};
// The answer to a code job, or its failure.
struct Code {
  // Done, with nothing to show (a terminal write, a login started).
  struct Done {
    friend bool operator==(const Done&, const Done&) = default;
  };
  // The coding checkpoints (newest first, at most 256) and the queue.
  struct Listed {
    std::vector<engine::CodingCheckpointEntry> checkpoints;
    std::vector<contracts::coding::Task> queue;
    friend bool operator==(const Listed&, const Listed&) = default;
  };
  struct Loaded {
    std::string key;
    engine::LoadedCodingCheckpoint checkpoint;
    friend bool operator==(const Loaded&, const Loaded&) = default;
  };
  // The queue task as a queue operation left it.
  struct QueueChange {
    contracts::coding::Task task;
    friend bool operator==(const QueueChange&, const QueueChange&) = default;
  };
  struct Worktree {
    std::string name;
    std::string path;
    friend bool operator==(const Worktree&, const Worktree&) = default;
  };
  // At most 16 worktrees (`more` past 15), the atlas file's digest.
  struct Worktrees {
    std::string repository;
    std::vector<Worktree> entries;
    std::optional<std::string> summary;
    bool more = false;
    friend bool operator==(const Worktrees&, const Worktrees&) = default;
  };
  // A worktree's candidate and its binary patch from the repository's head.
  struct Changes {
    std::string repository;
    std::string name;
    contracts::coding::CodeCandidate candidate;
    std::string diff;
    bool truncated = false;
    friend bool operator==(const Changes&, const Changes&) = default;
  };
  struct Status {
    contracts::OperationStatusProjection status;
    friend bool operator==(const Status&, const Status&) = default;
  };
  struct Provider {
    contracts::coding::AgentProvider provider = contracts::coding::AgentProvider::Codex;
    bool logged_in = false;  // the agent answered and said so
    friend bool operator==(const Provider&, const Provider&) = default;
  };
  struct TerminalOutput {
    contracts::TerminalSessionId session_id;
    std::string bytes;  // raw
    std::optional<std::uint32_t> exit_code;
    std::uint64_t next_cursor = 0;
    bool truncated = false;
    bool exited = false;
    friend bool operator==(const TerminalOutput&, const TerminalOutput&) = default;
  };
  using Answer = std::variant<Done, Listed, Loaded, QueueChange, Worktrees, Changes, Status,
                              Provider, TerminalOutput>;

  JobKey key;
  std::expected<Answer, DesktopFailure> outcome;
  friend bool operator==(const Code&, const Code&) = default;
};

// What a routine job came to.
struct Routines {
  JobKey key;
  routine_jobs::Done done;
  friend bool operator==(const Routines&, const Routines&) = default;
};
// What a discovery job came to.
struct Discovery {
  JobKey key;
  discovery_jobs::Result result;
  friend bool operator==(const Discovery&, const Discovery&) = default;
};
// The meeting request's reply.
struct Meeting {
  JobKey key;
  MeetingReply reply;
  friend bool operator==(const Meeting&, const Meeting&) = default;
};
}  // namespace job_results

KOVA_COMPILED_VARIANT(JobResultKind, job_results::ModelCheck, job_results::BrainSettings,
                      job_results::PresenceToggle, job_results::OpenTaskCount,
                      job_results::CreateTask, job_results::FileMoveChecked,
                      job_results::FileMoveSubmitted, job_results::Project, job_results::Code,
                      job_results::Routines, job_results::Discovery, job_results::Meeting);

// A finished job, as a worker reports it on the results channel.
struct JobResult {
  JobResultKind v;
  friend bool operator==(const JobResult&, const JobResult&) = default;
};

// A chunk of an answer being written, streamed while its job runs.
struct Chunk {
  JobKey key;
  std::string text;
  friend bool operator==(const Chunk&, const Chunk&) = default;
};

// The keys of the answer jobs, each with a cancelled flag, shared by the node
// and the answer workers under one mutex; at most 16 keys.
class CancelRegistry {
 public:
  static constexpr std::size_t kCapacity = 16;

  // Enters `key`, not cancelled; false when the registry is full.
  [[nodiscard]] bool insert(const JobKey& key);
  void cancel(const JobKey& key);
  void remove(const JobKey& key);
  // True when `key` was entered and then cancelled.
  [[nodiscard]] bool is_cancelled(const JobKey& key) const;
  [[nodiscard]] std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::set<JobKey> live_;       // REQUIRES: mutex_ is held.
  std::set<JobKey> cancelled_;  // REQUIRES: mutex_ is held.
};

}  // namespace kova::node_host
