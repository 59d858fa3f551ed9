// Confirmation decisions: the user's confirm or cancel of an operation
// waiting for approval. A decision is checked against the confirmation in
// its current state, recorded in the journal, and a confirmed operation is
// run at once. Repeated decisions only read.
#include <optional>

#include "internal.h"

namespace kova::engine {

using contracts::ReceiptOutcome;
using detail::journal_call;
using detail::require;

namespace {

EngineResult<OperationOutcome> stale() {
  return std::unexpected(EngineError::confirmation_stale());
}

// The answer to a confirm of the awaiting record `before`.
EngineResult<void> check_confirm(const JournalRecord& before, const ConfirmationId& confirmation_id,
                                 const JournalWrite& write, const CoreServices& core) {
  const JournalRecord& after = write.record;
  TRY(detail::check_live_record(after, core));
  TRY(require(before.state == OperationState::AwaitingConfirmation && before.confirmation &&
              before.confirmation->status == ConfirmationStatus::Awaiting &&
              before.confirmation->descriptor.confirmation_id == confirmation_id));
  TRY(require(after.plan == before.plan && after.prepared == before.prepared &&
              after.confirmation &&
              after.confirmation->descriptor == before.confirmation->descriptor));
  if (!write.applied) {
    // Another decision came first.
    return require(after.confirmation->status != ConfirmationStatus::Awaiting);
  }
  return require(after.state == OperationState::Prepared &&
                 after.confirmation->status == ConfirmationStatus::Confirmed &&
                 !after.claim_token && !after.evidence && !after.receipt && !after.projection);
}

}  // namespace

EngineResult<OperationOutcome> OperationEngine::handle_confirmation(
    const contracts::ConfirmationIntent& intent) const {
  const std::optional<JournalRecord> found =
      TRY(journal_call(journal_.lookup(ByOperation{intent.operation_id()})));
  if (!found) return std::unexpected(EngineError::journal(JournalFailure::NotFound));
  const JournalRecord& record = *found;
  TRY(check_record(record, core_));
  TRY(require(record.plan.operation_id() == intent.operation_id()));
  if (!contracts::is_ended(record.state)) {
    TRY(require(detail::agrees_with_policy(record.plan, core_)));
  }
  if (!record.confirmation) return stale();
  const ConfirmationProjection& confirmation = *record.confirmation;
  const ConfirmationDescriptor& descriptor = confirmation.descriptor;
  const bool confirm = intent.is_confirm();
  const bool ended = contracts::is_ended(record.state);

  // A confirmed publication waiting for its window can be withdrawn until
  // a run claims it.
  if (!confirm && confirmation.status == ConfirmationStatus::Confirmed &&
      record.state == OperationState::Prepared &&
      intent.confirmation_id() == descriptor.confirmation_id &&
      detail::publication_window(record.prepared.effect)) {
    const ClaimToken token = runtime_.next_claim_token();
    const JournalRecord claimed = TRY(claim_prepared(record, token));
    return fail_operation(claimed, token, ReceiptOutcome::Failed, false,
                          OperationErrorCode::ConfirmationCancelled);
  }

  const Timestamp now = runtime_.now();
  if (intent.confirmation_id() != descriptor.confirmation_id ||
      intent.operation_id() != descriptor.operation_id) {
    return stale();
  }

  switch (confirmation.status) {
    case ConfirmationStatus::Awaiting:
      // An expiry reached before the decision wins over both decisions.
      if (now < descriptor.requested_at) return stale();
      if (now >= descriptor.expires_at) {
        return reject_confirmation(record, ConfirmationStatus::Expired,
                                   OperationErrorCode::ConfirmationExpired);
      }
      if (confirm) return confirm_step(record);
      return reject_confirmation(record, ConfirmationStatus::Cancelled,
                                 OperationErrorCode::ConfirmationCancelled);
    case ConfirmationStatus::Confirmed:
      if (!confirm) return stale();
      if (ended) return detail::ended_outcome(record, true, core_);
      if (record.state == OperationState::Claimed || record.state == OperationState::Observed) {
        return std::unexpected(EngineError::in_flight());
      }
      if (record.state == OperationState::Prepared) return advance(record, false);
      return stale();
    case ConfirmationStatus::Cancelled:
      if (confirm || !ended) return stale();
      return detail::ended_outcome(record, true, core_);
    case ConfirmationStatus::Expired:
      if (!ended) return std::unexpected(EngineError::confirmation_expired());
      return detail::ended_outcome(record, true, core_);
  }
  return stale();
}

EngineResult<OperationOutcome> OperationEngine::confirm_step(const JournalRecord& record) const {
  const ConfirmationId& confirmation_id = record.confirmation->descriptor.confirmation_id;
  const JournalWrite write =
      TRY(journal_call(journal_.confirm(record.plan.operation_id(), confirmation_id)));
  TRY(check_confirm(record, confirmation_id, write, core_));
  if (write.applied) return advance(write.record, false);
  return after_confirmation(write.record);
}

EngineResult<OperationOutcome> OperationEngine::after_confirmation(
    const JournalRecord& record) const {
  TRY(require(record.confirmation.has_value()));
  const OperationState state = record.state;
  switch (record.confirmation->status) {
    case ConfirmationStatus::Awaiting:
      break;
    case ConfirmationStatus::Confirmed:
      if (contracts::is_ended(state)) return detail::ended_outcome(record, true, core_);
      if (state == OperationState::Claimed || state == OperationState::Observed) {
        return std::unexpected(EngineError::in_flight());
      }
      if (state == OperationState::Prepared) return advance(record, false);
      break;
    case ConfirmationStatus::Cancelled:
      // Cancelled before this confirm.
      if (state == OperationState::Failed) return stale();
      break;
    case ConfirmationStatus::Expired:
      if (state == OperationState::Failed) return detail::ended_outcome(record, true, core_);
      break;
  }
  return std::unexpected(EngineError::integrity());
}

}  // namespace kova::engine
