/*
 * Checks that an operation record agrees with itself, and answers with the first broken rule as an
 * error code or with nullopt when the rules hold. OperationStatusProjection::invariant_error
 * chooses the check by the alternative held: a pending record tests its own state, binding and
 * confirmation, while a terminal one goes to terminal_invariant_error, which weighs the receipt
 * and the projection too. Both use describes() to tie a confirmation to its operation. The
 * accessors read a member that the alternatives have in common.
 */
#include "kova/contracts/operation.h"

#include <utility>

namespace kova::contracts {

namespace {

using Code = OperationErrorCode;

// Whether the confirmation was asked for this operation, plan and capability.
bool describes(const ConfirmationDescriptor& descriptor, const OperationId& operation_id,
               const PlanId& plan_id, Capability capability) {
  return descriptor.operation_id == operation_id && descriptor.plan_id == plan_id &&
         descriptor.capability == capability;
}

// Whether a confirmation in `status` fits an operation that has not ended.
bool fits_pending_state(ConfirmationStatus status, OperationState state) {
  // Claimed with a Confirmed confirmation fits, Claimed with an Awaiting one does not. A cancelled
  // or expired confirmation fits no pending state, because the operation should have ended with
  // it.
  switch (status) {
    case ConfirmationStatus::Awaiting:
      return state == OperationState::AwaitingConfirmation;
    case ConfirmationStatus::Confirmed:
      return state == OperationState::Prepared || state == OperationState::Claimed ||
             state == OperationState::Observed;
    case ConfirmationStatus::Cancelled:
    case ConfirmationStatus::Expired:
      break;
  }
  return false;
}

// A refused confirmation ends the operation as a failure with the matching
// error, which trying again cannot mend.
bool ended_by_refusal(const Receipt& receipt, OperationErrorCode expected) {
  return receipt.outcome == ReceiptOutcome::Failed && receipt.error.has_value() &&
         *receipt.error == OperationError{expected, false};
}

// The order of the checks decides which code is reported when several rules are broken: a success
// without an observed entity gives EvidenceMismatch even if its request binding is zero as well.
std::optional<Code> terminal_invariant_error(const TerminalOperation& t) {
  const Receipt& receipt = t.receipt;
  const bool succeeded = receipt.outcome == ReceiptOutcome::Succeeded;

  // The outcome against what the receipt carries.
  if (succeeded) {
    if (!receipt.observed || receipt.verification == ReceiptVerification::Unverified) {
      return Code::EvidenceMismatch;
    }
    if (receipt.error) return Code::PlanInvariantViolation;
  } else if (receipt.observed || receipt.verification != ReceiptVerification::Unverified ||
             !receipt.error) {
    return Code::PlanInvariantViolation;
  }

  // The receipt belongs to this operation.
  if (t.request_binding.is_zero() || receipt.operation_id != t.operation_id ||
      receipt.effect_id != t.effect_id || receipt.capability != t.capability) {
    return Code::PlanInvariantViolation;
  }

  // A success shows its entity; a failure leaves nothing to show.
  if (succeeded) {
    // The dereference of receipt.observed relies on the first check, which has already returned
    // for a success without an entity.
    if (!t.projection || !t.projection->contains_observed_entity(*receipt.observed)) {
      return Code::PlanInvariantViolation;
    }
  } else if (t.projection) {
    return Code::PlanInvariantViolation;
  }

  // A missing confirmation is a fault only where the capability requires one; a confirmation that
  // is present is checked below even if none was required.
  if (!t.confirmation) {
    if (confirmation(t.capability) == ConfirmationRequirement::Required) {
      return Code::InvalidStateTransition;
    }
    return std::nullopt;
  }
  if (!describes(t.confirmation->descriptor, t.operation_id, t.plan_id, t.capability)) {
    return Code::InvalidStateTransition;
  }
  switch (t.confirmation->status) {
    case ConfirmationStatus::Confirmed:
      return std::nullopt;
    case ConfirmationStatus::Awaiting:
      return Code::InvalidStateTransition;
    case ConfirmationStatus::Cancelled:
      // With a Cancelled confirmation, a Failed receipt carrying {ConfirmationCancelled, false}
      // passes; the same code marked recoverable does not.
      if (ended_by_refusal(receipt, Code::ConfirmationCancelled)) return std::nullopt;
      return Code::InvalidStateTransition;
    case ConfirmationStatus::Expired:
      if (ended_by_refusal(receipt, Code::ConfirmationExpired)) return std::nullopt;
      return Code::InvalidStateTransition;
  }
  return Code::InvalidStateTransition;
}

}  // namespace

const ConfirmationId& ConfirmationIntent::confirmation_id() const noexcept {
  // The lambda spells out its reference return type. A deduced one would return a copy, and the
  // reference handed to the caller would dangle.
  return std::visit(
      [](const auto& intent) -> const ConfirmationId& { return intent.confirmation_id; }, v);
}

const OperationId& ConfirmationIntent::operation_id() const noexcept {
  return std::visit([](const auto& intent) -> const OperationId& { return intent.operation_id; },
                    v);
}

std::optional<OperationErrorCode> PendingOperation::invariant_error() const {
  // An ended state belongs in a TerminalOperation, so it is refused before anything else is looked
  // at.
  if (is_ended(state)) return Code::InvalidStateTransition;
  if (request_binding.is_zero()) return Code::PlanInvariantViolation;
  if (!confirmation) {
    // The contracts:: qualifier is needed because the member named confirmation hides the function
    // of that name here.
    if (state != OperationState::AwaitingConfirmation &&
        contracts::confirmation(capability) == ConfirmationRequirement::NotRequired) {
      return std::nullopt;
    }
    return Code::InvalidStateTransition;
  }
  if (describes(confirmation->descriptor, operation_id, plan_id, capability) &&
      fits_pending_state(confirmation->status, state)) {
    return std::nullopt;
  }
  return Code::InvalidStateTransition;
}

const IntentId& OperationStatusProjection::intent_id() const noexcept {
  return std::visit([](const auto& status) -> const IntentId& { return status.intent_id; }, v);
}

const OperationId& OperationStatusProjection::operation_id() const noexcept {
  return std::visit([](const auto& status) -> const OperationId& { return status.operation_id; },
                    v);
}

const std::optional<ConfirmationProjection>& OperationStatusProjection::confirmation()
    const noexcept {
  return std::visit(
      [](const auto& status) -> const std::optional<ConfirmationProjection>& {
        return status.confirmation;
      },
      v);
}

std::optional<OperationErrorCode> OperationStatusProjection::invariant_error() const {
  if (const auto* pending = std::get_if<PendingOperation>(&v)) return pending->invariant_error();
  return terminal_invariant_error(std::get<TerminalOperation>(v));
}

}  // namespace kova::contracts
