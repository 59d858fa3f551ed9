// The start screen's task intake and the creation reply.
#include "kova/session/task_intake.h"

#include <string>
#include <utility>

#include "kova/session/rows.h"
#include "kova/session/screen_action.h"
#include "kova/session/task_editor.h"
#include "kova/tasks/copy.h"

namespace kova::session {
namespace {

using contracts::CivilDate;
using contracts::Timestamp;
using contracts::Uuid;
using Kind = wire::NodeView::Kind;

TaskCreation with_request(TaskCreation creation, const Uuid& request, Timestamp now) {
  auto& intent = std::get<contracts::day::CreateTaskIntent>(creation.command.intent.v);
  intent.intent_id = request;
  creation.command.target.task_id = contracts::TaskId(Uuid::new_v5(request, "task"));
  creation.submitted_at = now.truncated_to_millis();
  return creation;
}

}  // namespace

std::variant<wire::NodeView, TaskCreation> task_intake(std::string_view title,
                                                       std::optional<Timestamp> due,
                                                       std::optional<CivilDate> day,
                                                       Timestamp now) {
  auto checked = check_task_title(title);
  if (!checked) {
    return wire::NodeView{
        .kind = Kind::Answer,
        .line = {.text = std::string(kTaskRefusedLine), .mark = wire::Mark::Failed}};
  }
  const CivilDate today = local_date(now);
  std::optional<std::string> wording;
  CivilDate task_day = day.value_or(today);
  if (due) {
    task_day = local_date(*due);
    wording = tasks::copy::due(task_day, today, local_time_hm(*due));
  } else if (day) {
    wording = tasks::copy::day_name(*day);
  }
  TaskCreation creation{
      .command = {.intent = {contracts::day::CreateTaskIntent{.intent_id = {},
                                                              .title = std::move(*checked),
                                                              .due_at = due,
                                                              .recurrence = std::nullopt,
                                                              .project_id = std::nullopt}},
                  .target = {.task_id = {}, .day_id = task_day}},
      .due_wording = std::move(wording),
      .submitted_at = now,
  };
  return with_request(std::move(creation), Uuid::new_v4(), now);
}

OutcomeClass creation_class(CreationEnd end) noexcept {
  switch (end) {
    case CreationEnd::Succeeded:
      return OutcomeClass::Succeeded;
    case CreationEnd::Refused:
    case CreationEnd::ReceiptFailed:
    case CreationEnd::EngineFailed:
    case CreationEnd::Busy:
      return OutcomeClass::Failed;
    case CreationEnd::Storage:
    case CreationEnd::Unknown:
      break;
  }
  return OutcomeClass::Unknown;
}

TaskCreation retry_creation(const TaskCreation& creation, CreationEnd end, Timestamp now) {
  if (end == CreationEnd::Refused || end == CreationEnd::ReceiptFailed) {
    return with_request(creation, Uuid::new_v4(), now);
  }
  return creation;
}

CreationReceipt creation_receipt(const TaskCreation& creation,
                                 const std::optional<TaskRef>& created) {
  CreationReceipt out{.receipt = {.tone = wire::Tone::Created,
                                  .operation = "Задача создана",
                                  .title = created ? created->title : creation.intent().title.str(),
                                  .meta = creation.due_wording},
                      .undo = std::nullopt};
  if (created) out.undo = action::DeleteTask{.task = *created, .request = Uuid::new_v4()};
  return out;
}

wire::NodeView task_created_reply(const OfferAction& offer, const TaskCreation& creation,
                                  CreationEnd end, const std::optional<TaskRef>& created,
                                  Timestamp now) {
  switch (creation_class(end)) {
    case OutcomeClass::Succeeded: {
      CreationReceipt made = creation_receipt(creation, created);
      made.receipt.open = offer(to_session_action(screen_action::ShowDay{}));
      if (made.undo) made.receipt.undo = offer(*std::move(made.undo));
      return wire::NodeView{
          .kind = Kind::Ack,
          .line = {.text = std::string(kTaskCreatedLine), .mark = wire::Mark::Done},
          .receipt = std::move(made.receipt)};
    }
    case OutcomeClass::Failed: {
      return wire::NodeView{
          .kind = Kind::Ack,
          .line = {.text = std::string(kTaskNotCreatedLine), .mark = wire::Mark::Failed},
          .actions = {offer_screen_action(
              offer, screen_action::CreateTask{.creation = retry_creation(creation, end, now)},
              "Повторить", wire::Role::Primary)}};
    }
    case OutcomeClass::Unknown:
      break;
  }
  return wire::NodeView{
      .kind = Kind::Ack,
      .line = {.text = std::string(kTaskCreationUnknownLine), .mark = wire::Mark::Unknown},
      .actions = {
          offer_screen_action(offer, screen_action::CheckDay{}, "Проверить", wire::Role::Primary)}};
}

std::uint8_t job_outcome(const DomainOutcome& outcome) noexcept {
  if (const auto* finished = std::get_if<DomainOutcome::Finished>(&outcome.v)) {
    switch (finished->outcome) {
      case contracts::ReceiptOutcome::Succeeded:
        return 0;
      case contracts::ReceiptOutcome::Failed:
        return 1;
      case contracts::ReceiptOutcome::Unknown:
        return 2;
    }
    return 2;
  }
  if (std::holds_alternative<contracts::OperationError>(outcome.v)) {
    return outcome_class(outcome, OutcomeRule::A) == OutcomeClass::Unknown ? 3 : 1;
  }
  return 3;
}

}  // namespace kova::session
