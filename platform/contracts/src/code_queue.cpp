/*
 * Decides whether a queued coding task or an agent checkpoint is a consistent record. Each valid()
 * runs its checks in turn and stops at the first that fails, giving only a yes or no. A task is
 * checked against its own status and decision as well as its limits, through the small helpers
 * below. Both end by measuring the record's JSON, the costliest step, which runs only when the
 * rest has passed.
 */
#include "kova/contracts/code_queue.h"

#include <variant>

#include "kova/base/unicode.h"
#include "kova/contracts/json/code_queue.h"

namespace kova::contracts::coding {
namespace {

const Uuid& intent_id_of(const Intent& intent) noexcept {
  // The written return type matters: without it the lambda would return a copy, and the caller
  // would get a reference to a dead temporary.
  return std::visit([](const auto& payload) -> const Uuid& { return payload.intent_id; }, intent.v);
}

// Terminal open and close are never queued: only the worktree and agent kinds.
bool is_queueable(const Intent& intent) noexcept {
  return !std::holds_alternative<OpenTerminalIntent>(intent.v) &&
         !std::holds_alternative<CloseTerminalIntent>(intent.v);
}

// What each phase may hold: planning has neither status nor decision, review
// waits on an awaiting confirmation, queued has the user's decision.
bool phase_holds(const Task& task) noexcept {
  // The switch has no default, and phases that break out of it carry no demands of their own.
  switch (task.phase) {
    case QueuePhase::Planning:
      return !task.status && !task.decision;
    case QueuePhase::Review: {
      if (!task.status) return false;
      const auto& confirmation = task.status->confirmation();
      return confirmation && confirmation->status == ConfirmationStatus::Awaiting;
    }
    case QueuePhase::Queued:
      return task.decision.has_value();
    case QueuePhase::Running:
    case QueuePhase::Finished:
    case QueuePhase::Interrupted:
    case QueuePhase::Cancelled:
      break;
  }
  return true;
}

// The decision answers the confirmation the status carries.
bool decision_fits(const ConfirmationIntent& decision,
                   const std::optional<OperationStatusProjection>& status) noexcept {
  // A decision without a status, or with a status that has no confirmation, answers nothing and is
  // refused.
  if (!status) return false;
  const auto& confirmation = status->confirmation();
  if (!confirmation) return false;
  return decision.confirmation_id() == confirmation->descriptor.confirmation_id &&
         decision.operation_id() == confirmation->descriptor.operation_id;
}

}  // namespace

bool Task::valid() const {
  if (status && status->intent_id() != intent_id_of(intent)) return false;
  if (decision && !decision_fits(*decision, status)) return false;
  if (!phase_holds(*this)) return false;
  if (revision == 0) return false;
  if (!is_queueable(intent)) return false;
  if (workspace.empty() || workspace.size() > kQueueWorkspaceMaxBytes) return false;
  if (status && status->invariant_error()) return false;
  return json::to_json(*this).size() <= kCodingRecordMaxJsonBytes;
}

bool Checkpoint::valid() const {
  if (version != kCheckpointVersion || revision == 0 || steps > kCheckpointMaxSteps) return false;
  // Sizes are in bytes, not characters, and a goal of exactly the maximum length passes.
  if (base::unicode::is_blank(goal) || goal.size() > kCheckpointGoalMaxBytes) return false;
  if (messages.size() > kCheckpointMaxMessages) return false;
  std::size_t content_bytes = 0;
  for (const Message& message : messages) content_bytes += message.content.size();
  if (content_bytes > kCheckpointMessagesMaxBytes) return false;
  // A pending proposal and the ToolPrepared phase require each other: either one alone makes the
  // checkpoint invalid.
  if (pending.has_value() != (phase == CheckpointPhase::ToolPrepared)) return false;
  return json::to_json(*this).size() <= kCodingRecordMaxJsonBytes;
}

}  // namespace kova::contracts::coding
