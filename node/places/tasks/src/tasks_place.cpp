// Tasks on the node: creating one from a title, the task editor and its
// review, marking a task done, deleting it, and the replies to each job.
#include <string>
#include <utility>

#include "kova/base/overloaded.h"
#include "kova/node_host/create_task.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/local_reads.h"
#include "kova/node_host/local_time.h"
#include "kova/node_host/task_operations.h"
#include "kova/place_tasks/place.h"
#include "kova/session/rows.h"
#include "kova/session/task_editor.h"
#include "kova/session/task_intake.h"
#include "kova/session/today.h"
#include "kova/store/sqlite_store.h"
#include "kova/tasks/copy.h"
#include "kova/types/origin.h"

namespace kova::place_tasks {
namespace {

using Kind = wire::NodeView::Kind;
using contracts::Timestamp;
using contracts::Uuid;
using node_host::Answer;
using node_host::CreateTaskJobResult;
using node_host::CreateTaskRequest;
using node_host::JobError;
using node_host::JobKind;
using node_host::millis_text;
using node_host::OperationView;
using node_host::TaskRow;
namespace present = tasks::presentation;

// Turns the actions and phrases routed to the tasks place into jobs, and their results into
// screens. A change goes from act or understood into a submit method, which starts the job and
// keeps what the reply needs in its callback; an apply method then words the outcome. While the
// day is the current place, a plain outcome is shown by reading the day again, and the separate
// ack is the fallback when that read is not taken. The open editor lives in task_draft_, which the
// review, filling by field and saving share, while left_task_ keeps a draft that another screen
// displaced.
constexpr std::string_view kTaskChangedLine = "Изменил задачу.";
constexpr std::string_view kTasksUnreadLine = "Не получилось прочитать задачи.";
constexpr std::string_view kTaskSaveUnknownLine =
    "Исход пока неясен. Нужно проверить сохранённую запись.";

// The create-task job's request for a creation.
CreateTaskRequest create_request(const session::TaskCreation& creation) {
  // Kept as a local because intent below refers into it and is read until the request is built.
  const present::TaskRequest held = creation.command.request();
  // Throws if the command holds any other intent, so a TaskCreation must carry a create intent.
  const auto& intent = std::get<contracts::day::CreateTaskIntent>(held.intent.v);
  return CreateTaskRequest{
      .intent_id = intent.intent_id.to_string(),
      .title = intent.title.str(),
      .day_id = contracts::format_date(held.target.day_id),
      .submitted_at = millis_text(creation.submitted_at),
      .due_at = intent.due_at ? std::optional(millis_text(*intent.due_at)) : std::nullopt,
      .project_id = intent.project_id,
      .recurrence = intent.recurrence,
  };
}

// How a create-task job ended.
session::CreationEnd creation_end(const std::expected<CreateTaskJobResult, JobError>& outcome) {
  using End = session::CreationEnd;
  // Job errors and operation states are folded into one set of ends for the reply. An error means
  // the job gave no operation to look at; only without one is the operation's status examined.
  if (!outcome) {
    switch (outcome.error()) {
      case JobError::Refused:
        return End::Refused;
      case JobError::Busy:
        return End::Busy;
      case JobError::Storage:
        return End::Storage;
      // Counted as an unknown end and not as a failure, the same as an operation that is still
      // pending or not found.
      case JobError::Unavailable:
        return End::Unknown;
      case JobError::Failed:
      case JobError::LastKind:
        break;
    }
    return End::EngineFailed;
  }
  switch (outcome->operation.status) {
    case OperationView::Status::Succeeded:
      return End::Succeeded;
    case OperationView::Status::Failed:
      return End::ReceiptFailed;
    case OperationView::Status::Unknown:
    case OperationView::Status::Pending:
    case OperationView::Status::NotFound:
      break;
  }
  return End::Unknown;
}

// The created task of a job's result, for the undo.
std::optional<session::TaskRef> created_task(
    const session::TaskCreation& creation,
    const std::expected<CreateTaskJobResult, JobError>& outcome) {
  // Gives nothing when the job failed, when it returned no created row, or when the row's id does
  // not parse. The reply must therefore cope with a success that has no task to undo.
  if (!outcome || !outcome->created) return std::nullopt;
  const TaskRow& row = *outcome->created;
  const auto id = Uuid::parse_canonical(row.task_id);
  if (!id) return std::nullopt;
  // The revision is that of the row just created, while the day is taken from the command.
  return session::TaskRef{.task_id = contracts::TaskId(*id),
                          .revision = row.task_revision,
                          .day = creation.command.target.day_id,
                          .title = row.title};
}

// Unknown shares the final return, so a value that matches no case is also reported as
// undetermined and never as a success.
present::Outcome presentation_outcome(session::OutcomeClass outcome) {
  switch (outcome) {
    case session::OutcomeClass::Succeeded:
      return present::Outcome::Succeeded;
    case session::OutcomeClass::Failed:
      return present::Outcome::Failed;
    case session::OutcomeClass::Unknown:
      break;
  }
  return present::Outcome::Undetermined;
}

// Anything that is neither Done nor Failed ends as Unknown, the cautious mark.
wire::Mark wire_mark(present::Mark mark) {
  switch (mark) {
    case present::Mark::Done:
      return wire::Mark::Done;
    case present::Mark::Failed:
      return wire::Mark::Failed;
    case present::Mark::Uncertain:
      break;
  }
  return wire::Mark::Unknown;
}

// Removed is the fall-through result here, so a new tone needs its own case or it will be shown as
// a removal.
wire::Tone wire_tone(present::Tone tone) {
  switch (tone) {
    case present::Tone::Created:
      return wire::Tone::Created;
    case present::Tone::Changed:
      return wire::Tone::Changed;
    case present::Tone::Removed:
      break;
  }
  return wire::Tone::Removed;
}

// The task as it stands in the store, which an editor edits.
std::pair<contracts::TaskId, std::uint64_t> task_version(
    const contracts::day::TaskProjection& task) {
  // Serves as the key of left_task_. A draft left on revision 4 is not taken up once the task
  // stands at revision 5, so old edits do not reappear over a newer task.
  return {task.task_id, task.task_revision};
}

// The ack of a task screen's reply.
wire::NodeView ack_of(const present::Reply& reply) {
  // The receipt is built without an undo; install_task_ack adds one if it was given an action for
  // it.
  wire::NodeView view{.kind = Kind::Ack,
                      .line = {.text = reply.line, .mark = wire_mark(reply.mark)}};
  if (reply.receipt) {
    view.receipt = wire::Receipt{.tone = wire_tone(reply.receipt->tone),
                                 .operation = reply.receipt->operation,
                                 .title = reply.receipt->title};
  }
  return view;
}

}  // namespace

// Handles the place's own steps first, since they arrive wrapped in a PlaceStep, and then the
// shared session actions by type.
Answer TasksPlace::act(const session::SessionAction& taken) {
  namespace act = session::action;
  if (const auto* step = std::get_if<act::PlaceStep>(&taken)) {
    if (step->get<ReviewOverdue>() != nullptr) return review_overdue();
    if (const auto* reviewed = step->get<MoveReviewed>()) {
      // The entries are copied because the step is reached through a const action.
      return move_overdue(node_host::workspace::source::Items{reviewed->entries});
    }
    if (step->get<MoveOverdueNow>() != nullptr) {
      return move_overdue(node_host::workspace::source::RollOver{});
    }
    if (const auto* overview = step->get<ShowOverview>()) return read_overview(overview->after);
    if (step->get<CancelTaskEdit>() != nullptr) {
      // Dropped before the day is shown, because a draft still open when close_editors runs would
      // be kept for the next editor of this task.
      task_draft_.reset();
      return node_.show_home(wire::Place::Day);
    }
    if (step->get<ShowOperations>() != nullptr) {
      // The operations place takes the history's screen phrase.
      return node_.carry_out(
          "", intake::Understood{.v = intake::Understood::Screen{.code = core::Section::History}});
    }
    // A step addressed here that holds none of the types above is refused as stale.
    return std::unexpected(wire::Refusal::Stale);
  }
  // A copy, because the handlers below move drafts and creations out of the action while the
  // caller's stays const.
  session::SessionAction action = taken;
  return std::visit(
      base::Overloaded{
          [this](act::OpenTask& open) {
            return open_task_editor(session::task_editor_draft(open.task, open.edit),
                                    session::kTaskEditorOpenLine);
          },
          [this](act::EditTask& edit) {
            return open_task_editor(std::move(edit.draft), session::kTaskEditorOpenLine);
          },
          [this](act::ReviewTask&) { return review_task(); },
          [this](act::SaveTask& save) {
            // Only the title and the due come from the edit. State, recurrence and project are
            // sent as the editor's task had them, and the revision expected is the one the edit
            // began from.
            const session::TaskSave& s = save.save;
            const present::editor::Save request{
                .intent_id = s.request_id,
                .task_id = s.task.task_id,
                .day_id = s.task.day_id,
                .expected_task_revision = s.task.task_revision,
                .title = s.title,
                .due_at = s.due_at,
                .state = s.task.state,
                .recurrence = s.task.recurrence,
                .project_id = s.task.project_id,
            };
            return submit_task_operation(JobKind::ChangeTask, request.request(),
                                         Saved{.draft = std::move(save.draft)});
          },
          [this](act::CreateTask& create) { return submit_creation(std::move(create.creation)); },
          [this](act::CreateTaskFromText& create) {
            node_.screen_offers().clear();
            return create_task_from_text(create.text, std::nullopt, std::nullopt);
          },
          [this](act::ToggleTask& toggle) {
            // An open task is completed; a task in any other state is opened again.
            const bool completing = toggle.task.state == contracts::day::TaskState::Open;
            return set_task_state(toggle.task, completing ? contracts::day::TaskState::Completed
                                                          : contracts::day::TaskState::Open);
          },
          [this](act::DeleteTask& remove) {
            // The intent id comes with the action instead of being made here, so taking the same
            // delete action twice sends the same id. set_task_state, by contrast, makes a new id
            // on each call.
            const session::TaskRef& task = remove.task;
            present::TaskRequest request{.intent = {contracts::day::DeleteTaskIntent{
                                             .intent_id = remove.request,
                                             .task_id = task.task_id,
                                             .day_id = task.day,
                                             .expected_task_revision = task.revision}},
                                         .target = {.task_id = task.task_id, .day_id = task.day}};
            return submit_task_operation(JobKind::DeleteTask, std::move(request),
                                         Deleted{.title = task.title});
          },
          [this](auto&) { return node_.not_here(); },
      },
      action);
}

// The intake gives either a creation or a ready screen that says why not. In the second case the
// screen is the whole reply: the empty answer is returned and no job starts.
Answer TasksPlace::create_task_from_text(std::string_view title, std::optional<Timestamp> due,
                                         std::optional<contracts::CivilDate> day) {
  auto taken = session::task_intake(title, due, day, node_.now().utc);
  if (auto* refusal = std::get_if<wire::NodeView>(&taken)) {
    node_.present(std::move(*refusal));
    return {};
  }
  return submit_creation(std::get<session::TaskCreation>(std::move(taken)));
}

Answer TasksPlace::submit_creation(session::TaskCreation creation) {
  // The request must be built before the lambda below takes the creation by move. The reply needs
  // the creation itself for its wording and its undo.
  CreateTask create{.request = create_request(creation), .observed = std::nullopt};
  return node_.start_job(JobKind::CreateTask, node_host::Worker::Host,
                         create_task_job(std::move(create), [this, creation = std::move(creation)](
                                                                CreatedTask created) {
                           apply_task_created(creation, created);
                           // Checked after the reply is applied, and the proposals are moved out
                           // last because apply_task_created still reads the result.
                           if (created.outcome && !created.outcome->proposed.empty()) {
                             carry_on_proposals(std::move(created.outcome->proposed));
                           }
                         }));
}

void TasksPlace::carry_on_proposals(std::vector<node_host::CreateTaskRequest> proposed) {
  // The reply is out; the skills' proposals wait in the journal. When the
  // worker cannot take them now, the next start carries them on.
  (void)node_.start_job(JobKind::CreateTask, node_host::Worker::Host,
                        node_host::place_job(
                            [proposed = std::move(proposed)](node_host::PlaceWork& work) {
                              node_host::skills::carry_on_proposed_tasks(work.store, proposed);
                              // The count gives the job a result to pass on; the callback ignores
                              // it, so this job shows nothing to the user.
                              return proposed.size();
                            },
                            [](std::size_t) {}));
}

// The operation takes no part in the change itself. It travels in the callback and tells
// apply_task_outcome which reply to word and with which title.
Answer TasksPlace::submit_task_operation(JobKind kind, tasks::presentation::TaskRequest request,
                                         Operation operation) {
  // The operation runs through the operation engine over the host's
  // effects, with the origin "manual".
  return node_.submit_domain_job(
      kind, node_host::reader_job(
                [request = std::move(request)](node_host::ReaderWork& work) {
                  store::SqliteStore store = work.store;
                  return node_host::dispatch_task_request(store, request,
                                                          types::OperationOrigin::manual(),
                                                          node_host::host_effects::canonical_host_now());
                },
                [this, operation = std::move(operation)](session::DomainOutcome outcome) {
                  apply_task_outcome(operation, outcome);
                }));
}

Answer TasksPlace::open_task_editor(session::TaskEditorDraft draft, std::string_view line) {
  // The node holds one editor draft: the task editor's replaces any other.
  // The one open now is replaced, not left.
  task_draft_.reset();
  node_.close_editors();
  // A draft left earlier on the same task and revision wins over the one passed in, so what the
  // user had already filled in is shown again.
  if (auto kept = left_task_.take_up(task_version(draft.task))) draft = *std::move(kept);
  node_.set_back(session::action::PlaceStep::of(kPlaceName, CancelTaskEdit{}));
  node_.screen_offers().clear();
  node_.present(session::task_editor_screen(draft, editor_offer(), line));
  // Stored last, since the screen above is still drawn from the local draft.
  task_draft_ = std::move(draft);
  return {};
}

session::OfferAction TasksPlace::editor_offer() {
  // Holds the node's offers by reference, so the returned function must not outlive them. A clear
  // made before the screen is drawn still applies to the same offers.
  return [&offers = node_.screen_offers()](session::SessionAction a) {
    // The editor's "Отменить" leads to the day as the day opened any other
    // way does, but drops the draft instead of leaving it.
    const auto* home = std::get_if<session::action::Home>(&a);
    if (home != nullptr && home->place == wire::Place::Day) {
      a = session::action::PlaceStep::of(kPlaceName, CancelTaskEdit{});
    }
    return offers.offer(std::move(a));
  };
}

// Without an open draft there is nothing to review and the screen stays as it is. The draft
// remains open during the review, so fields can still be filled.
Answer TasksPlace::review_task() {
  if (!task_draft_) return {};
  // The way back carries a copy of the draft as it is now, and EditTask reopens the editor from
  // that copy.
  node_.set_back(session::action::EditTask{.draft = *task_draft_});
  node_.screen_offers().clear();
  const session::OfferAction offer = editor_offer();
  auto review = session::task_edit_review_screen(*task_draft_, offer, node_.now().utc);
  // When no review can be made of the draft, the editor is shown again with the refusal line and
  // the draft is kept.
  node_.present(
      review ? *std::move(review)
             : session::task_editor_screen(*task_draft_, offer, session::kTaskReviewRefusedLine));
  return {};
}

// Tries the day first and falls back to a reply screen. A failed or unknown end takes the reply
// screen even on the day, as does a success when the day cannot be read again.
void TasksPlace::apply_task_created(const session::TaskCreation& creation,
                                    const CreatedTask& result) {
  const session::CreationEnd end = creation_end(result.outcome);
  const std::optional<session::TaskRef> created = created_task(creation, result.outcome);
  const Timestamp now = node_.now().utc;

  // On the day place a success is shown on the day read again, with its
  // receipt; the day is already the way back, so the receipt opens nothing.
  if (node_.current_place() == wire::Place::Day && end == session::CreationEnd::Succeeded) {
    session::CreationReceipt made = session::creation_receipt(creation, created);
    const wire::Line line{.text = std::string(session::kTaskCreatedLine), .mark = wire::Mark::Done};
    // The receipt and undo are moved away here, which is fine for the fallback because it builds
    // its reply anew from creation and created.
    if (node_.refresh_day(line, std::move(made.receipt), std::move(made.undo))) return;
  }
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  node_.present(session::task_created_reply(
      [&offers](session::SessionAction a) { return offers.offer(std::move(a)); }, creation, end,
      created, now));
}

// The outcome is reduced to succeeded, failed or unknown once, and each kind of operation words
// that result. Toggles, deletes and moved dues end in an ack; a saved edit has the editor to deal
// with as well.
void TasksPlace::apply_task_outcome(const Operation& operation,
                                    const session::DomainOutcome& outcome) {
  const session::OutcomeClass cls = session::outcome_class(outcome, session::OutcomeRule::A);
  if (const auto* toggled = std::get_if<Toggled>(&operation)) {
    install_task_ack(ack_of(
        present::outcome::toggled(toggled->title, toggled->completed, presentation_outcome(cls))));
    return;
  }
  if (const auto* deleted = std::get_if<Deleted>(&operation)) {
    install_task_ack(ack_of(present::outcome::deleted(deleted->title, presentation_outcome(cls))));
    return;
  }
  if (const auto* moved = std::get_if<Moved>(&operation)) {
    std::optional<std::string> due;
    // Worded as the creation's receipt words a due: «2 января, 10:00».
    if (moved->due) {
      // Today's date is passed along with the due date, so the wording can depend on how the two
      // relate. With no due, the text stays empty and the reply is for a due taken away.
      due = tasks::copy::due(session::local_date(*moved->due), session::local_date(node_.now().utc),
                             session::local_time_hm(*moved->due));
    }
    install_task_ack(
        ack_of(present::outcome::due_changed(moved->title, due, presentation_outcome(cls))));
    return;
  }
  // The last alternative left; a new kind of operation must be handled above, or this get throws.
  const auto& saved = std::get<Saved>(operation);
  switch (cls) {
    case session::OutcomeClass::Succeeded:
      // The draft goes as soon as the save has succeeded, whether or not the day can then be
      // shown.
      task_draft_.reset();
      // The task is already saved when this read is refused, so the line speaks of the node being
      // busy and not of a failed save.
      if (!node_.refresh_day({.text = std::string(kTaskChangedLine), .mark = wire::Mark::Done},
                             std::nullopt, std::nullopt)) {
        node_.screen_offers().clear();
        node_.say(Kind::Ack, node_host::kStillBusyLine, wire::Mark::Offline);
      }
      return;
    // Reopens the editor from the draft sent with the save, so the user's changes are not lost
    // with the failure.
    case session::OutcomeClass::Failed:
      (void)open_task_editor(saved.draft, session::kTaskSaveFailedLine);
      return;
    case session::OutcomeClass::Unknown:
      break;
  }
  install_task_ack(wire::NodeView{
      .kind = Kind::Ack,
      .line = {.text = std::string(kTaskSaveUnknownLine), .mark = wire::Mark::Unknown}});
}

// Sends the revision the caller saw, for the engine to compare with the stored one. It is used by
// the day's check and by named commands, so both get the same reply.
Answer TasksPlace::set_task_state(const contracts::day::TaskProjection& task,
                                  contracts::day::TaskState state) {
  present::TaskRequest request{
      .intent = {contracts::day::SetTaskStateIntent{.intent_id = Uuid::new_v4(),
                                                    .task_id = task.task_id,
                                                    .day_id = task.day_id,
                                                    .expected_task_revision = task.task_revision,
                                                    .state = state}},
      .target = {.task_id = task.task_id, .day_id = task.day_id}};
  return submit_task_operation(JobKind::ChangeTask, std::move(request),
                               Toggled{.title = task.title.str(),
                                       .completed = state == contracts::day::TaskState::Completed});
}

// Works in two jobs: this one reads the tasks, and its callback starts the change. The title is
// thus matched against tasks read after the command was given, not against an older screen.
Answer TasksPlace::change_named_task(NamedChange change) {
  return node_.submit_domain_job(
      JobKind::ChangeTask,
      node_host::reader_job(
          [](node_host::ReaderWork& work) { return node_host::read_tasks(work.store); },
          [this, change = std::move(change)](const node_host::TaskRead& tasks) {
            apply_named_change(change, tasks);
          }));
}

void TasksPlace::apply_named_change(const NamedChange& change, const node_host::TaskRead& tasks) {
  namespace cd = contracts::day;
  node_.screen_offers().clear();
  if (!tasks) {
    node_.say(Kind::Ack, kTasksUnreadLine, wire::Mark::Failed);
    return;
  }
  // The wanted state takes part in the search, and named is passed on to word why no task was
  // found.
  const auto [task, named] = present::commands::named_task(*tasks, change.title, change.state);
  if (task == nullptr) {
    node_.say(Kind::Ack, present::commands::no_named_task_line(change.title, named, change.state),
              wire::Mark::Failed);
    return;
  }
  // A state takes precedence: when one is set, the due and day of the change are not looked at.
  if (change.state) {
    (void)set_task_state(*task, *change.state);
    return;
  }
  // Starts from the due as commanded; left empty, it takes the task's due away.
  std::optional<Timestamp> due = change.due;
  // For a day said without a time: a task due on 2 January at 10:00 and moved to 5 January becomes
  // due on 5 January at 10:00. If the task had no due, or its time cannot be placed on that day,
  // the start of the day given by the command stands.
  if (change.day && task->due_at) {
    if (const auto kept = node_host::local_time_of_day_on(*task->due_at, *change.day)) {
      due = kept->truncated_to_millis();
    }
  }
  present::TaskRequest request{
      .intent = {cd::SetTaskDueIntent{.intent_id = Uuid::new_v4(),
                                      .task_id = task->task_id,
                                      .day_id = task->day_id,
                                      .expected_task_revision = task->task_revision,
                                      .due_at = due}},
      .target = {.task_id = task->task_id, .day_id = task->day_id}};
  (void)submit_task_operation(JobKind::ChangeTask, std::move(request),
                              Moved{.title = task->title.str(), .due = due});
}

// An ack with actions is always shown on its own, since refresh_day is given just a line, a
// receipt and an undo, and the buttons would be lost.
void TasksPlace::install_task_ack(wire::NodeView ack, std::optional<session::SessionAction> undo) {
  if (node_.current_place() == wire::Place::Day && ack.kind == Kind::Ack && ack.actions.empty()) {
    std::optional<session::SessionAction> refresh_undo;
    // Copied and not moved, because the undo is needed again below when the day cannot be
    // refreshed. Without a receipt there is nothing to attach it to, so it is dropped.
    if (ack.receipt) refresh_undo = undo;
    if (node_.refresh_day(ack.line, ack.receipt, std::move(refresh_undo))) return;
  }
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  // The offer is made after the clear; made earlier, it would be wiped with the old screen's
  // offers.
  if (ack.receipt && undo) ack.receipt->undo = offers.offer(*std::move(undo));
  node_.present(std::move(ack));
}

}  // namespace kova::place_tasks

namespace kova::place_tasks {
namespace {

// Pairs the place's name with the function that builds a TasksPlace. The steps made in this place
// are addressed with the same name.
const node_host::PlaceModule kTasksModule{.name = kPlaceName,
                                          .make = node_host::make_place<TasksPlace>};

}  // namespace

// The reference is to a constant with static storage, so callers may keep it.
const node_host::PlaceModule& module() noexcept {
  return kTasksModule;
}

// The job owns its request by value, so the caller's data may go once this returns. A job error is
// carried inside CreatedTask, so done learns of failures through the same argument as successes.
std::shared_ptr<node_host::PlaceJob> create_task_job(CreateTask create,
                                                     std::function<void(CreatedTask)> done) {
  return node_host::place_job(
      [create = std::move(create)](node_host::PlaceWork& work) {
        return CreatedTask{.outcome = node_host::run_create_task_reply_job(
                               work.store, create.request, create.observed)};
      },
      std::move(done));
}

// What is listed here must match the code that handles it: an action without a handler in act ends
// in not_here, and a phrase without a branch in understood reaches its final get, which throws for
// anything but CreateTask.
node_host::PlaceRoutes TasksPlace::routes() const {
  namespace act = session::action;
  node_host::PlaceRoutes routes;
  routes.take_action<act::OpenTask>();
  routes.take_action<act::EditTask>();
  routes.take_action<act::ReviewTask>();
  routes.take_action<act::SaveTask>();
  routes.take_action<act::CreateTask>();
  routes.take_action<act::CreateTaskFromText>();
  routes.take_action<act::ToggleTask>();
  routes.take_action<act::DeleteTask>();
  routes.take_understood<intake::Understood::CreateTask>();
  routes.take_understood<intake::Understood::MoveOverdue>();
  routes.take_understood<intake::Understood::Overview>();
  routes.take_understood<intake::Understood::WeekSummary>();
  routes.take_understood<intake::Understood::ChangeTaskState>();
  routes.take_understood<intake::Understood::ChangeTaskDue>();
  return routes;
}

// Tests the phrases one by one and treats what is left as a new task. The raw text is not used,
// since the parsed phrase holds all that is needed.
Answer TasksPlace::understood(std::string_view, const intake::Understood& phrase) {
  if (std::holds_alternative<intake::Understood::MoveOverdue>(phrase.v)) return review_overdue();
  if (std::holds_alternative<intake::Understood::Overview>(phrase.v)) return read_overview({});
  if (std::holds_alternative<intake::Understood::WeekSummary>(phrase.v)) {
    return tell_week_summary();
  }
  if (const auto* state = std::get_if<intake::Understood::ChangeTaskState>(&phrase.v)) {
    return change_named_task(
        {.title = state->title, .state = state->state, .due = std::nullopt, .day = std::nullopt});
  }
  if (const auto* due = std::get_if<intake::Understood::ChangeTaskDue>(&phrase.v)) {
    std::optional<Timestamp> at;
    // Cut to milliseconds, as is a due whose time of day is kept in apply_named_change, so both
    // ways give the same precision.
    if (due->due) at = due->due->utc.truncated_to_millis();
    std::optional<contracts::OffsetDateTime> day;
    // Set only for a day without a clock time; it then lets apply_named_change keep the task's own
    // time instead of moving it to the start of the day.
    if (due->day_only) day = due->due;
    return change_named_task({.title = due->title, .state = std::nullopt, .due = at, .day = day});
  }
  // A new task goes to "kova-scene-host" as a creation job.
  const auto& task = std::get<intake::Understood::CreateTask>(phrase.v);
  return create_task_from_text(
      task.title, task.due ? std::optional<contracts::Timestamp>(task.due->utc) : std::nullopt,
      task.day);
}

// Also reports the editor while its review is shown, because the review leaves the draft in place.
std::optional<node_host::FillRank> TasksPlace::open_form() const noexcept {
  if (!task_draft_) return std::nullopt;
  return node_host::FillRank::TaskEditor;
}

// False both when no editor is open and when the draft does not take the field or value.
bool TasksPlace::fill_draft(std::string_view field, const std::string& value) {
  return task_draft_ && task_draft_->fill(field, value);
}

void TasksPlace::close_editors() {
  // Another screen or editor took the editor's place: the next editor of
  // the same task goes on with the draft.
  if (task_draft_) {
    left_task_.leave(task_version(task_draft_->task), *std::exchange(task_draft_, std::nullopt));
  }
}

}  // namespace kova::place_tasks
