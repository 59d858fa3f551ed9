// Tasks on the node: creating one from a title, the task editor and its
// review, marking a task done, deleting it, and the replies to each job.
#include <string>
#include <utility>

#include "kova/base/overloaded.h"
#include "kova/node_host/create_task.h"
#include "kova/node_host/legacy_node.h"
#include "kova/node_host/local_jobs.h"
#include "kova/node_host/pending_job.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/session/rows.h"
#include "kova/session/task_editor.h"
#include "kova/session/task_intake.h"
#include "kova/session/today.h"

namespace kova::node_host {
namespace {

using Kind = wire::NodeView::Kind;
using contracts::Timestamp;
using contracts::Uuid;
namespace present = tasks::presentation;

// Turns task actions into jobs, and the ends of those jobs into screens. dispatch_task_action
// opens the editor or the review directly, or submits a creation, change or deletion with a
// continuation that keeps what the reply will need. When the job ends, apply_task_created or
// apply_task_outcome reads that continuation, classifies the outcome and shows an acknowledgement,
// a reopened editor or the day read again. The screens share offers_, cleared before a new
// screen's actions are offered, and task_draft_, which holds the draft between editor and review.
constexpr std::string_view kTaskChangedLine = "Изменил задачу.";
constexpr std::string_view kTaskSaveUnknownLine =
    "Исход пока неясен. Нужно проверить сохранённую запись.";

// The create-task job's request for a creation.
CreateTaskRequest create_request(const session::TaskCreation& creation) {
  // The creation is only read here, because submit_creation still has to move it into the
  // continuation. The day comes from the command's target, not from the intent, and a missing due
  // time stays nullopt.
  const auto& intent = creation.intent();
  return CreateTaskRequest{
      .intent_id = intent.intent_id.to_string(),
      .title = intent.title.str(),
      .day_id = contracts::format_date(creation.command.target.day_id),
      .submitted_at = millis_text(creation.submitted_at),
      .due_at = intent.due_at ? std::optional(millis_text(*intent.due_at)) : std::nullopt,
      .project_id = intent.project_id,
      .recurrence = intent.recurrence,
  };
}

// How a create-task job ended.
session::CreationEnd creation_end(const std::expected<CreateTaskJobResult, JobError>& outcome) {
  using End = session::CreationEnd;
  // Without a result the error kind alone decides. Unavailable maps to Unknown and not to a
  // failure, which leaves open whether the task was created.
  if (!outcome) {
    switch (outcome.error()) {
      case JobError::Refused:
        return End::Refused;
      case JobError::Busy:
        return End::Busy;
      case JobError::Storage:
        return End::Storage;
      case JobError::Unavailable:
        return End::Unknown;
      case JobError::Failed:
      case JobError::LastKind:
        break;
    }
    return End::EngineFailed;
  }
  // A job that returned a result can still have failed: that is ReceiptFailed, kept apart from
  // EngineFailed above, where no result came. Pending and NotFound settle nothing, so they end as
  // Unknown.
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
  if (!outcome || !outcome->created) return std::nullopt;
  const DayTaskRow& row = *outcome->created;
  // The row carries its id as text. One that is not canonical gives no reference at all, and so no
  // task to undo.
  const auto id = Uuid::parse_canonical(row.task_id);
  if (!id) return std::nullopt;
  // The revision must be the row's, since a DeleteTask made from this reference sends it as
  // expected_task_revision.
  return session::TaskRef{.task_id = contracts::TaskId(*id),
                          .revision = row.task_revision,
                          .day = creation.command.target.day_id,
                          .title = row.title};
}

present::Outcome presentation_outcome(session::OutcomeClass outcome) {
  switch (outcome) {
    case session::OutcomeClass::Succeeded:
      return present::Outcome::Succeeded;
    case session::OutcomeClass::Failed:
      return present::Outcome::Failed;
    case session::OutcomeClass::Unknown:
      break;
  }
  // Unknown ends here, as would a value outside the enum, so an unclear outcome is not passed on
  // as a success or a failure.
  return present::Outcome::Undetermined;
}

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

// Removed doubles as the fallback: a tone added to present::Tone would come out as Removed until
// it gets its own case.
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

// The ack of a task screen's reply.
wire::NodeView ack_of(const present::Reply& reply) {
  wire::NodeView view{.kind = Kind::Ack,
                      .line = {.text = reply.line, .mark = wire_mark(reply.mark)}};
  // The receipt leaves here without an undo; install_task_ack adds one once the old offers are
  // cleared.
  if (reply.receipt) {
    view.receipt = wire::Receipt{.tone = wire_tone(reply.receipt->tone),
                                 .operation = reply.receipt->operation,
                                 .title = reply.receipt->title};
  }
  return view;
}

}  // namespace

// The action is taken by value and visited as an lvalue, so handlers may move drafts out of it.
// The last handler is a template, which overload resolution picks only for action types without a
// handler of their own.
Answer LegacyNode::dispatch_task_action(session::SessionAction action) {
  namespace act = session::action;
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
            const session::TaskSave& s = save.save;
            // The intent id was fixed when the save was made, so submitting the same action again
            // carries the same id. Title and due time come from the save; state, recurrence and
            // project are passed on from the task it holds.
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
            // The draft travels with the job, so a failed save can reopen the editor on what was
            // submitted.
            return submit_task_operation(JobKind::ChangeTask, request.request(),
                                         continuations::TaskSaved{.draft = std::move(save.draft)});
          },
          [this](act::CreateTask& create) { return submit_creation(std::move(create.creation)); },
          [this](act::CreateTaskFromText& create) {
            // Cleared here because create_task_from_text does not do it, not even when it shows a
            // refusal.
            offers_.clear();
            return create_task_from_text(create.text, std::nullopt, std::nullopt);
          },
          [this](act::ToggleTask& toggle) {
            const auto& task = toggle.task;
            // The direction follows the state stored in the action: Open gives true and requests
            // Completed, another state gives false and requests Open. The continuation gets the
            // same flag, so the reply names the change that was requested.
            const bool completing = task.state == contracts::day::TaskState::Open;
            // Unlike a save or a deletion, a toggle gets a fresh intent id at each dispatch.
            present::TaskRequest request{
                .intent = {contracts::day::SetTaskStateIntent{
                    .intent_id = Uuid::new_v4(),
                    .task_id = task.task_id,
                    .day_id = task.day_id,
                    .expected_task_revision = task.task_revision,
                    .state = completing ? contracts::day::TaskState::Completed
                                        : contracts::day::TaskState::Open}},
                .target = {.task_id = task.task_id, .day_id = task.day_id}};
            return submit_task_operation(
                JobKind::ChangeTask, std::move(request),
                continuations::TaskToggled{.title = task.title.str(), .completed = completing});
          },
          [this](act::DeleteTask& remove) {
            const session::TaskRef& task = remove.task;
            present::TaskRequest request{.intent = {contracts::day::DeleteTaskIntent{
                                             .intent_id = remove.request,
                                             .task_id = task.task_id,
                                             .day_id = task.day,
                                             .expected_task_revision = task.revision}},
                                         .target = {.task_id = task.task_id, .day_id = task.day}};
            return submit_task_operation(JobKind::DeleteTask, std::move(request),
                                         continuations::TaskDeleted{.title = task.title});
          },
          [this](auto&) { return not_here(); },
      },
      action);
}

Answer LegacyNode::create_task_from_text(std::string_view title, std::optional<Timestamp> due,
                                         std::optional<contracts::CivilDate> day) {
  auto taken = session::task_intake(title, due, day, options_.clock().utc);
  // A refusal is itself a screen: it is presented and the answer is empty, so the caller sees no
  // error and no job starts.
  if (auto* refusal = std::get_if<wire::NodeView>(&taken)) {
    present(std::move(*refusal));
    return {};
  }
  return submit_creation(std::get<session::TaskCreation>(std::move(taken)));
}

Answer LegacyNode::submit_creation(session::TaskCreation creation) {
  // Built before the creation is moved into the continuation below; later it would read a
  // moved-from object.
  CreateTaskRequest request = create_request(creation);
  // The builder moves out of the local request through a reference, so it has to run once at most,
  // and before this method returns.
  return start_job(
      JobKind::CreateTask,
      [&request](const JobKey& key) {
        return SceneJob{.key = key, .v = scene_jobs::CreateTask{.request = std::move(request)}};
      },
      continuations::TaskCreated{.creation = std::move(creation)});
}

// Saves and toggles share JobKind::ChangeTask, so the kind alone does not tell them apart. The
// type held by the reply does, and apply_task_outcome branches on it.
Answer LegacyNode::submit_task_operation(JobKind kind, tasks::presentation::TaskRequest request,
                                         PendingReply reply) {
  return submit_domain_job(kind, local_jobs::TaskOperation{.request = std::move(request)},
                           std::move(reply));
}

Answer LegacyNode::open_task_editor(session::TaskEditorDraft draft, std::string_view line) {
  // The node holds one editor draft: the task editor's replaces any other.
  close_editors();
  back_target_ = session::action::Home{.place = wire::Place::Day};
  offers_.clear();
  present(session::task_editor_screen(
      draft, [this](session::SessionAction a) { return offers_.offer(std::move(a)); }, line));
  // Moved last, because the screen above is built from the draft.
  task_draft_ = std::move(draft);
  return {};
}

Answer LegacyNode::review_task() {
  // With no draft held, the review does nothing: the current screen, its offers and the way back
  // stay as they are.
  if (!task_draft_) return {};
  // A copy, because the screens below still read task_draft_. Going back reopens the editor on
  // this copy.
  back_target_ = session::action::EditTask{.draft = *task_draft_};
  offers_.clear();
  const session::OfferAction offer = [this](session::SessionAction a) {
    return offers_.offer(std::move(a));
  };
  // An empty result means the draft was refused for review; the editor then returns on the same
  // draft with the refusal line.
  auto review = session::task_edit_review_screen(*task_draft_, offer, options_.clock().utc);
  present(review
              ? *std::move(review)
              : session::task_editor_screen(*task_draft_, offer, session::kTaskReviewRefusedLine));
  return {};
}

void LegacyNode::apply_task_created(const continuations::TaskCreated& pending,
                                    const job_results::CreateTask& result) {
  // The end and the created task are judged separately: a result with status Succeeded but no
  // usable row still counts as a success, only without a task reference.
  const session::CreationEnd end = creation_end(result.outcome);
  const std::optional<session::TaskRef> created = created_task(pending.creation, result.outcome);
  const Timestamp now = options_.clock().utc;

  // On the day place a success is shown on the day read again, with its
  // receipt; the day is already the way back, so the receipt opens nothing.
  if (place_ == wire::Place::Day && end == session::CreationEnd::Succeeded) {
    session::CreationReceipt made = session::creation_receipt(pending.creation, created);
    const wire::Line line{.text = std::string(session::kTaskCreatedLine), .mark = wire::Mark::Done};
    // The receipt and undo wait in the continuation until the day has been read. If the read
    // cannot be submitted, control falls through to the plain reply.
    if (submit_domain_job(
            JobKind::ReadDay, local_jobs::ReadDay{},
            continuations::DayRefresh{
                .line = line, .receipt = std::move(made.receipt), .undo = std::move(made.undo)})) {
      return;
    }
  }
  // Reached for other places, for ends other than success and after a refused day read. The reply
  // is built from pending and created, which the attempt above left intact.
  offers_.clear();
  present(session::task_created_reply(
      [this](session::SessionAction a) { return offers_.offer(std::move(a)); }, pending.creation,
      end, created, now));
}

// Returns true once the continuation is one of the three task kinds, whatever the outcome was;
// false tells the caller that nothing was shown.
bool LegacyNode::apply_task_outcome(const PendingReply& pending,
                                    const session::DomainOutcome& outcome) {
  const session::OutcomeClass cls = session::outcome_class(outcome, session::OutcomeRule::A);
  if (const auto* toggled = std::get_if<continuations::TaskToggled>(&pending)) {
    install_task_ack(ack_of(
        present::outcome::toggled(toggled->title, toggled->completed, presentation_outcome(cls))));
    return true;
  }
  if (const auto* deleted = std::get_if<continuations::TaskDeleted>(&pending)) {
    install_task_ack(ack_of(present::outcome::deleted(deleted->title, presentation_outcome(cls))));
    return true;
  }
  const auto* saved = std::get_if<continuations::TaskSaved>(&pending);
  if (saved == nullptr) return false;
  switch (cls) {
    case session::OutcomeClass::Succeeded:
      // Only a success drops the held draft. The day is then read from whichever place is shown,
      // while install_task_ack does so only on the day place.
      task_draft_.reset();
      if (!submit_domain_job(
              JobKind::ReadDay, local_jobs::ReadDay{},
              continuations::DayRefresh{
                  .line = {.text = std::string(kTaskChangedLine), .mark = wire::Mark::Done},
                  .receipt = std::nullopt,
                  .undo = std::nullopt})) {
        // The save itself has succeeded by now; this line answers for the day read that could not
        // be submitted.
        offers_.clear();
        say(Kind::Ack, kStillBusyLine, wire::Mark::Offline);
      }
      return true;
    case session::OutcomeClass::Failed:
      (void)open_task_editor(saved->draft, session::kTaskSaveFailedLine);
      return true;
    case session::OutcomeClass::Unknown:
      break;
  }
  // With the outcome unclear, the editor is not reopened and task_draft_ is left alone.
  install_task_ack(wire::NodeView{
      .kind = Kind::Ack,
      .line = {.text = std::string(kTaskSaveUnknownLine), .mark = wire::Mark::Unknown}});
  return true;
}

void LegacyNode::install_task_ack(wire::NodeView ack, std::optional<session::SessionAction> undo) {
  // A day refresh carries just a line, a receipt and an undo, so an ack with actions would lose
  // them and is presented directly.
  if (place_ == wire::Place::Day && ack.kind == Kind::Ack && ack.actions.empty()) {
    // Copies, because ack and undo are still needed below if the read cannot be submitted.
    continuations::DayRefresh refresh{.line = ack.line, .receipt = ack.receipt, .undo = {}};
    if (ack.receipt) refresh.undo = undo;
    if (submit_domain_job(JobKind::ReadDay, local_jobs::ReadDay{}, std::move(refresh))) return;
  }
  offers_.clear();
  // Offered after the clear, which would otherwise drop it. Without a receipt there is nowhere to
  // put an undo, so it is discarded.
  if (ack.receipt && undo) ack.receipt->undo = offers_.offer(*std::move(undo));
  present(std::move(ack));
}

void LegacyNode::present_day(const local_replies::Day& day, std::optional<wire::Line> line,
                             std::optional<wire::Receipt> receipt,
                             std::optional<session::SessionAction> undo) {
  // Stays empty when the day came without tasks, and events_read is then not passed on either.
  // Tasks that were read but are empty still count as a read.
  std::optional<session::TodayRead> read;
  if (day.tasks) read = session::TodayRead{.tasks = *day.tasks, .calendar_read = day.events_read};
  offers_.clear();
  wire::NodeView view = session::today_view(
      read, options_.clock().utc,
      [this](session::SessionAction action) { return offers_.offer(std::move(action)); },
      std::move(line));
  // The undo is offered after today_view has made its own offers, and only if a receipt can carry
  // it.
  if (receipt) {
    view.receipt = std::move(receipt);
    if (undo) view.receipt->undo = offers_.offer(*std::move(undo));
  }
  present(std::move(view));
}

}  // namespace kova::node_host
