// The session's task values.
#include "kova/session/task_forms.h"

#include <utility>

namespace kova::session {

std::string TaskEditorDraft::title_field() const {
  return "task.title." + draft_id.to_string();
}

std::string TaskEditorDraft::due_field() const {
  return "task.due." + draft_id.to_string();
}

// The editor's fields are named after this edit's own identifier, so a
// field of an editor opened earlier never fills this one.
bool TaskEditorDraft::fill(std::string_view field, std::string value) {
  tasks::presentation::editor::Draft draft{.task_id = contracts::TaskId(draft_id),
                                           .due_text = std::move(due_text),
                                           .title_text = std::move(title_text)};
  const bool taken = draft.fill(field, std::move(value));
  due_text = std::move(draft.due_text);
  title_text = std::move(draft.title_text);
  return taken;
}

OutcomeClass outcome_class(const DomainOutcome& outcome, OutcomeRule rule) noexcept {
  using contracts::OperationErrorCode;
  if (const auto* finished = std::get_if<DomainOutcome::Finished>(&outcome.v)) {
    switch (finished->outcome) {
      case contracts::ReceiptOutcome::Succeeded:
        return OutcomeClass::Succeeded;
      case contracts::ReceiptOutcome::Failed:
        return OutcomeClass::Failed;
      case contracts::ReceiptOutcome::Unknown:
        return OutcomeClass::Unknown;
    }
    return OutcomeClass::Unknown;
  }
  const auto* error = std::get_if<contracts::OperationError>(&outcome.v);
  if (error == nullptr) return OutcomeClass::Unknown;  // awaiting confirmation, still running
  switch (error->code) {
    case OperationErrorCode::StorageUnavailable:
    case OperationErrorCode::ScheduleWindowExpired:
      return OutcomeClass::Unknown;
    case OperationErrorCode::ExecutionFailed:
      return rule == OutcomeRule::B ? OutcomeClass::Unknown : OutcomeClass::Failed;
    default:
      return OutcomeClass::Failed;
  }
}

}  // namespace kova::session
