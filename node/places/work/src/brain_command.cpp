// The brain's proposed command of a work step as an intent, its dispatch
// and what the screen says of its end.

#include "kova/place_work/brain_command.h"

#include <utility>
#include <variant>

#include "kova/contracts/day.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/contracts/projects.h"
#include "kova/core/text.h"
#include "kova/node_host/create_task.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/local_time.h"
#include "kova/node_host/planning_context.h"
#include "kova/session/code_actions.h"
#include "kova/session/desk_actions.h"
#include "kova/session/rows.h"
#include "kova/tasks/presentation.h"
#include "kova/types/origin.h"

namespace kova::place_work::brain_command {

namespace {

namespace km = contracts::knowledge_memory;

// The memory planner's context: the kind of memory operation and the
// identity of what a creation makes.
core::KnowledgeMemoryContext brain_memory_context(const km::Intent& intent,
                                                  const contracts::Uuid& made) {
  // The tag is the position of the alternative `intent` holds, cast to one byte, so reordering the
  // alternatives of km::Intent changes the tag of every kind that moves.
  return core::KnowledgeMemoryContext{.tag = static_cast<std::uint8_t>(intent.v.index()),
                                      .id = made};
}

// The first line of a memory text, as a receipt's title.
std::string brain_first_line(std::string_view text) {
  // Without a newline `find` gives npos and `substr` keeps the whole text. For "a\r\nb" the cut
  // leaves "a\r", and the next step drops the "\r" to give "a". A text that is empty or opens with
  // a newline gives an empty line, which is why emptiness is tested before `back()`.
  std::string line(text.substr(0, text.find('\n')));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The screen that opens the section the brain named, or the phrase of the
// place that opens it, and its name; none for the social and the VPN
// sections, which the brain's tool never offers.
using Section =
    std::pair<std::variant<session::SessionAction, intake::Understood>, std::string_view>;
// The name in the pair is a view of a string literal, so it stays valid after the return; a view
// of a local string would dangle.
std::optional<Section> section_of(core::NavigateTarget target) {
  using T = core::NavigateTarget;
  // Layout leaves the switch and gets the conversation screen below, as would a value without a
  // case. With no `default`, a compiler that checks switches over enumerations can point out a
  // newly added target.
  switch (target) {
    case T::Social:
    case T::Vpn:
      return std::nullopt;
    case T::Layout:
      break;
    case T::Calendar:
      return Section{session::action::Home{wire::Place::Day}, "День"};
    case T::Knowledge:
      return Section{session::action::Desk{session::desk_action::ReadNotes{}}, "Заметки"};
    case T::Connection:
      return Section{
          session::action::Meeting{meetings::MeetingAction{meetings::MeetingAction::NewMeeting{}}},
          "Встреча"};
    case T::Agents:
      return Section{session::action::Code{session::CodeAction{session::code_action::ShowTasks{}}},
                     "Код"};
    case T::Settings:
      return Section{session::action::Setup{.step = session::SetupStep::Settings}, "Настройки"};
    case T::Projects:
      return Section{
          session::action::Project{session::ProjectAction{session::project_action::List{}}},
          "Проекты"};
    case T::Mail:
      return Section{session::action::Home{wire::Place::Mail}, "Почта"};
    // Files is the one target answered with a phrase instead of an action, so the caller has to
    // look at both alternatives of the variant.
    case T::Files:
      return Section{
          intake::Understood{.v = intake::Understood::Screen{.code = core::Section::Files}},
          "Файлы"};
    case T::History:
      return Section{session::action::Desk{session::desk_action::ReadHistory{}}, "Что делал Кова"};
  }
  return Section{session::action::Home{wire::Place::Talk}, "Разговор"};
}

}  // namespace

// The variant holds one kind at a time, so the order of the tests below decides nothing. Project
// and day task kinds fall through to the empty result; they need data read beforehand and are made
// by `of_project` and `of_task`.
std::optional<BrainCommand> of(const core::PlannedCommand& command,
                               const contracts::Uuid& intent_id, core::LocalNow now) {
  // One reading of the moment, cut to whole milliseconds, serves the entire command:
  // 12:00:00.123456 becomes 12:00:00.123.
  const contracts::Timestamp submitted_at = now.utc.truncated_to_millis();
  if (const auto* create = std::get_if<core::PlannedCommand::CreateTask>(&command.v)) {
    std::optional<contracts::Timestamp> due;
    if (create->due) due = create->due->utc.truncated_to_millis();
    // The day in the planner's context follows the due moment, and falls back to the current
    // moment when there is none. A task asked for on 3 May and due on 5 May is placed on 5 May.
    const contracts::CivilDate day = session::local_date(due.value_or(now.utc));
    // The context names the task before it exists: its identity is computed from `intent_id`, so
    // building the command again under the same identity names the same task.
    return BrainCommand{
        .intent = contracts::Intent{contracts::day::Intent{contracts::day::CreateTaskIntent{
            intent_id, create->title, due, std::nullopt, std::nullopt}}},
        .opens = std::nullopt,
        .intent_id = intent_id,
        .domain = core::DayContext{node_host::created_task_id(intent_id), day},
        .submitted_at = submitted_at,
        .proposal_line = "Модель предлагает создать задачу.",
        .subject = create->title.str(),
        .receipt_operation = "Задача создана"};
  }
  if (const auto* note = std::get_if<core::PlannedCommand::CreateNote>(&command.v)) {
    // Built ahead of the command because it is used twice: wrapped as the intent to dispatch, and
    // read for its kind by `brain_memory_context`.
    const km::Intent intent{km::CreateNoteIntent{intent_id, note->title, note->body}};
    // A v5 identity is a deterministic hash of `intent_id` and the name, so the same intent always
    // names the same note. The differing names "note" and "episode" keep the two kinds apart under
    // one `intent_id`.
    return BrainCommand{
        .intent = contracts::Intent{intent},
        .opens = std::nullopt,
        .intent_id = intent_id,
        .domain = brain_memory_context(intent, contracts::Uuid::new_v5(intent_id, "note")),
        .submitted_at = submitted_at,
        .proposal_line = "Модель предлагает записать заметку.",
        .subject = note->title.str(),
        .receipt_operation = "Заметка создана"};
  }
  if (const auto* remember = std::get_if<core::PlannedCommand::RememberEpisode>(&command.v)) {
    // The episode is dated with the same truncated moment as the submission, so the two agree to
    // the millisecond.
    const km::Intent intent{
        km::RememberEpisodeIntent{intent_id, remember->content, submitted_at, std::nullopt}};
    // The intent carries the whole content; the subject is cut to its first line for the proposal
    // and the receipt.
    return BrainCommand{
        .intent = contracts::Intent{intent},
        .opens = std::nullopt,
        .intent_id = intent_id,
        .domain = brain_memory_context(intent, contracts::Uuid::new_v5(intent_id, "episode")),
        .submitted_at = submitted_at,
        .proposal_line = "Модель предлагает запомнить.",
        .subject = brain_first_line(remember->content.str()),
        .receipt_operation = "Запись в памяти"};
  }
  if (const auto* event = std::get_if<core::PlannedCommand::CreateEvent>(&command.v)) {
    // With no intent and no change, `carry_out` would refuse this command: it has to be followed
    // through `phrase`. That is also why the receipt's operation is left empty.
    return BrainCommand{
        .intent = std::nullopt,
        .opens = std::nullopt,
        .intent_id = intent_id,
        .domain = core::CalendarContext{},
        .submitted_at = submitted_at,
        .proposal_line = "Модель предлагает добавить событие.",
        .subject = event->title.str(),
        .receipt_operation = {},
        .phrase = intake::Understood{
            .v = intake::Understood::AddEvent{
                .start = event->start, .end = event->end, .title = event->title.str()}}};
  }
  if (const auto* navigate = std::get_if<core::PlannedCommand::Navigate>(&command.v)) {
    auto section = section_of(navigate->target);
    // A section that is not offered ends like an unsupported kind, with no command at all.
    if (!section) return std::nullopt;
    // Of these two pointers exactly one is non-null, so exactly one of `opens` and `phrase` gets
    // filled. Both point into the local `section`, which is non-const so that its content can be
    // moved out.
    auto* opens = std::get_if<session::SessionAction>(&section->first);
    auto* phrase = std::get_if<intake::Understood>(&section->first);
    return BrainCommand{
        .intent = std::nullopt,
        .opens = opens != nullptr ? std::optional(std::move(*opens)) : std::nullopt,
        .intent_id = intent_id,
        .domain = {},
        .submitted_at = submitted_at,
        .proposal_line = "Модель предлагает открыть раздел.",
        .subject = std::string(section->second),
        .receipt_operation = {},
        .phrase = phrase != nullptr ? std::optional(std::move(*phrase)) : std::nullopt};
  }
  // The source changes the wording of the proposal alone; the action and its query are the same
  // for both.
  if (const auto* recall = std::get_if<core::PlannedCommand::Recall>(&command.v)) {
    // The desk's search looks through the memories and notes alike, as a
    // typed recall does.
    return BrainCommand{
        .intent = std::nullopt,
        .opens = session::action::Desk{session::desk_action::RecallMemory{recall->query}},
        .intent_id = intent_id,
        .domain = {},
        .submitted_at = submitted_at,
        .proposal_line = recall->source == core::RecallSource::Knowledge
                             ? "Модель предлагает поискать в заметках."
                             : "Модель предлагает поискать в памяти.",
        .subject = recall->query,
        .receipt_operation = {}};
  }
  return std::nullopt;
}

// Keep this list in step with `of_project`, which takes its last kind with `std::get` and no test:
// a kind added here without a branch there would throw std::bad_variant_access.
bool needs_projects(const core::PlannedCommand& command) noexcept {
  using P = core::PlannedCommand;
  return std::holds_alternative<P::CreateProject>(command.v) ||
         std::holds_alternative<P::SelectProject>(command.v) ||
         std::holds_alternative<P::CreateProjectRecord>(command.v);
}

// The result has three outcomes: empty means the command is of another kind, an error is the line
// to show the user, and a value is the command to offer.
std::optional<std::expected<BrainCommand, std::string>> of_project(
    const core::PlannedCommand& command, const contracts::Uuid& intent_id, core::LocalNow now,
    const std::optional<session::ProjectList>& projects) {
  namespace p = contracts::projects;
  using P = core::PlannedCommand;
  // The kind is tested before `projects`, so an unrelated command gets the empty result and not a
  // complaint about unread projects.
  if (!needs_projects(command)) return std::nullopt;
  if (!projects) return std::unexpected(std::string(kProjectsUnreadLine));
  // Fills in what the three project kinds share. It captures `now` and `intent_id` by reference,
  // which is sound because it is called within this function alone.
  const auto made = [&](p::Intent intent, std::string line, std::string subject,
                        std::string receipt) -> std::expected<BrainCommand, std::string> {
    return BrainCommand{.intent = contracts::Intent{std::move(intent)},
                        .opens = std::nullopt,
                        .intent_id = intent_id,
                        .domain = core::ProjectsContext{},
                        .submitted_at = now.utc.truncated_to_millis(),
                        .proposal_line = std::move(line),
                        .subject = std::move(subject),
                        .receipt_operation = std::move(receipt)};
  };
  if (const auto* create = std::get_if<P::CreateProject>(&command.v)) {
    // The intent carries the version of the project list it was made from, tying the creation to
    // that reading. Selecting a project does the same; adding a record names the project alone.
    return made(p::Intent{p::CreateProjectIntent{intent_id, projects->version, create->name}},
                "Модель предлагает создать проект.", create->name.str(), "Проект создан");
  }
  if (const auto* select = std::get_if<P::SelectProject>(&command.v)) {
    // Both names are lowered before comparison, so "HOME" finds "Home". The first match in list
    // order wins, and the subject shows the stored spelling, "Home".
    const std::string wanted = core::to_lower(select->name.str());
    for (const p::ProjectSummary& project : projects->projects) {
      // Archived projects are passed over, so a name that just an archived project bears is
      // answered as if no such project existed.
      if (project.archived || core::to_lower(project.name.str()) != wanted) continue;
      return made(
          p::Intent{p::SelectProjectIntent{intent_id, projects->version, project.project_id}},
          "Модель предлагает выбрать проект.", project.name.str(), "Проект выбран");
    }
    return std::unexpected("Проекта «" + select->name.str() + "» нет.");
  }
  // `needs_projects` let three kinds in and two have returned above, so this `std::get` cannot
  // fail.
  const auto& record = std::get<P::CreateProjectRecord>(command.v);
  // Points into `projects`, which outlives the call. It stays null when the selection matches no
  // project in the list, and also when the selected project is archived.
  const p::ProjectSummary* current = nullptr;
  for (const p::ProjectSummary& project : projects->projects) {
    if (projects->selected == project.project_id && !project.archived) current = &project;
  }
  if (current == nullptr) return std::unexpected(std::string(kNoProjectLine));
  // The title has to pass RecordTitle's own check; one it rejects ends in the general failure
  // line, before an intent exists.
  auto title = p::RecordTitle::try_new(record.title.str());
  if (!title) return std::unexpected(std::string(kNotDoneLine));
  // The cast keeps the number as it is, so both enumerations must give each kind the same value.
  const auto kind = static_cast<p::ProjectRecordKind>(record.kind);
  std::optional<contracts::Timestamp> due;
  if (record.due) due = record.due->utc.truncated_to_millis();
  const std::string label(session::record_kind_label(kind));
  return made(p::Intent{p::CreateProjectRecordIntent{intent_id, current->project_id, kind,
                                                     *std::move(title), due}},
              "Модель предлагает добавить запись в проект «" + current->name.str() + "».",
              label + ": " + record.title.str(), label);
}

// `of_task` treats whatever passes here and is not a completion as a due change. A third kind
// added to this list alone would make it follow a null pointer.
bool needs_tasks(const core::PlannedCommand& command) noexcept {
  using P = core::PlannedCommand;
  return std::holds_alternative<P::CompleteTask>(command.v) ||
         std::holds_alternative<P::SetTaskDue>(command.v);
}

std::optional<std::expected<BrainCommand, std::string>> of_task(
    const core::PlannedCommand& command, const contracts::Uuid& intent_id, core::LocalNow now,
    const std::optional<std::vector<contracts::day::TaskProjection>>& tasks) {
  namespace cd = contracts::day;
  namespace ws = node_host::workspace;
  using P = core::PlannedCommand;
  if (!needs_tasks(command)) return std::nullopt;
  if (!tasks) return std::unexpected(std::string(kTasksUnreadLine));
  const auto* complete = std::get_if<P::CompleteTask>(&command.v);
  const auto* due = std::get_if<P::SetTaskDue>(&command.v);
  // Exactly one of the two pointers is set, and the condition follows that one.
  const std::optional<cd::TaskTitle>& title = complete != nullptr ? complete->title : due->title;
  if (!title) return std::unexpected(std::string(kNoTaskNamedLine));
  // Stays empty for a due change, which asks for no particular state; `named_task` and the failure
  // line both receive it.
  std::optional<cd::TaskState> wanted;
  if (complete != nullptr) wanted = complete->state;
  const auto [task, named] =
      tasks::presentation::commands::named_task(*tasks, title->str(), wanted);
  if (task == nullptr) {
    return std::unexpected(
        tasks::presentation::commands::no_named_task_line(title->str(), named, wanted));
  }
  // The part common to both changes. The intent stays empty because `carry_out` takes the `change`
  // path; the branches below add the proposal, the receipt's operation and the change itself.
  BrainCommand made{.intent = std::nullopt,
                    .opens = std::nullopt,
                    .intent_id = intent_id,
                    .domain = {},
                    .submitted_at = now.utc.truncated_to_millis(),
                    .proposal_line = {},
                    .subject = task->title.str(),
                    .receipt_operation = {}};
  if (complete != nullptr) {
    // Any state other than Completed is worded as a return to work, while the change carries the
    // exact state asked for.
    const bool completing = complete->state == cd::TaskState::Completed;
    made.proposal_line = completing ? "Модель предлагает отметить задачу выполненной."
                                    : "Модель предлагает вернуть задачу в работу.";
    made.receipt_operation = completing ? "Задача выполнена" : "Задача снова в работе";
    // The expected revision is the one the task had when it was read, so the change refers to that
    // version of the task.
    made.change = ws::source::SetTaskState{
        .intent = cd::SetTaskStateIntent{.intent_id = intent_id,
                                         .task_id = task->task_id,
                                         .day_id = task->day_id,
                                         .expected_task_revision = task->task_revision,
                                         .state = complete->state},
        .day = task->day_id};
    return made;
  }
  // An empty due moment is a valid request here: it means removing the due date, not that
  // something is absent by mistake.
  std::optional<contracts::Timestamp> due_at;
  if (due->due) due_at = due->due->utc.truncated_to_millis();
  // A day said without a clock time keeps the task's own time of day.
  if (due->due && due->day_only && task->due_at) {
    // A task due 3 May at 18:30 and moved to "5 May" becomes due 5 May at 18:30. If no such moment
    // comes back, or the task had no due moment, the one the command brought stands.
    if (const auto kept = node_host::local_time_of_day_on(*task->due_at, *due->due)) {
      due_at = kept->truncated_to_millis();
    }
  }
  made.proposal_line =
      due_at ? "Модель предлагает перенести срок задачи." : "Модель предлагает снять срок задачи.";
  // Comes after the time of day is settled, so the user accepts the very moment that goes into the
  // change.
  if (due_at) made.subject += " — до " + session::local_day_month_hm(*due_at);
  made.receipt_operation = due_at ? "Срок задачи изменён" : "Срок задачи снят";
  made.change = ws::source::SetTaskDue{
      .intent = cd::SetTaskDueIntent{.intent_id = intent_id,
                                     .task_id = task->task_id,
                                     .day_id = task->day_id,
                                     .expected_task_revision = task->task_revision,
                                     .due_at = due_at},
      .day = task->day_id};
  return made;
}

// A change is tried first, then an intent. Commands that merely open a screen or hand over a
// phrase are not handled here.
node_host::DispatchResult carry_out(const store::SqliteStore& store, const BrainCommand& command) {
  if (command.change) {
    namespace ws = node_host::workspace;
    ws::answer::Operation done = ws::operation_of(ws::read_context_source(store, *command.change));
    // The status is moved out of the local `done`; from here on `outcome_of` judges it like the
    // status of a dispatched intent.
    if (done.status) return *std::move(done.status);
    // The change went through and where it stands could not be read.
    const bool unread =
        done.status.error().kind == node_host::DesktopFailureKind::NativeUnavailable;
    // The flag decides what the user reads: true leads `outcome_of` to the line saying the end is
    // unknown, false to the one saying it did not work.
    return std::unexpected(node_host::DispatchFailure{0, unread});
  }
  if (!command.intent) return std::unexpected(node_host::DispatchFailure{0, false});
  // The context uses the identity and moment stored in the command, not a fresh clock reading, so
  // pressing "Принять" twice presents the same context both times.
  const node_host::host_effects::PlanningContext context =
      node_host::host_effects::planning_context(command.intent_id, command.submitted_at,
                                                node_host::host_effects::NoBinding{});
  return node_host::dispatch_intent(store, *command.intent, context, command.domain,
                                    &node_host::SystemRuntime::system_now,
                                    types::OperationOrigin::manual());
}

// Reports success or failure when the status proves it; everything in between becomes "unknown",
// so the user is sent to the journal instead of being told a guess.
CarriedOut outcome_of(const BrainCommand& command, const node_host::DispatchResult& status) {
  if (!status) {
    // Refused before anything ran, or failed in the engine: nothing was done,
    // unless the dispatch went through and its status could not be read.
    if (status.error().missing_status) {
      return {.line = {std::string(kUnknownLine), wire::Mark::Unknown}, .receipt = std::nullopt};
    }
    return {.line = {std::string(kNotDoneLine), wire::Mark::Failed}, .receipt = std::nullopt};
  }
  // A status that holds no terminal operation says nothing yet of how the work ended, hence the
  // unknown line below.
  const auto* ended = std::get_if<contracts::TerminalOperation>(&status->v);
  if (ended == nullptr) {
    return {.line = {std::string(kUnknownLine), wire::Mark::Unknown}, .receipt = std::nullopt};
  }
  switch (ended->receipt.outcome) {
    case contracts::ReceiptOutcome::Succeeded:
      // The one path that gives a receipt. Its tone is the same for every kind of command; the
      // operation and title come from the command as it was proposed.
      return {.line = {std::string(kDoneLine), wire::Mark::Done},
              .receipt = wire::Receipt{.tone = wire::Tone::Created,
                                       .operation = command.receipt_operation,
                                       .title = command.subject}};
    case contracts::ReceiptOutcome::Failed:
      return {.line = {std::string(kNotDoneLine), wire::Mark::Failed}, .receipt = std::nullopt};
    // Outcomes other than success and plain failure are not reported as failures, since part of
    // the work may have been done.
    default:
      return {.line = {std::string(kUnknownLine), wire::Mark::Unknown}, .receipt = std::nullopt};
  }
}

}  // namespace kova::place_work::brain_command
