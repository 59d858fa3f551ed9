// The consistency rules of a journal record, the reading of an ended
// operation, the verification a success must carry, and policy agreement.
#include <optional>
#include <variant>

#include "internal.h"
#include "kova/core/domain_registry.h"

namespace kova::engine {

using contracts::ConfirmationRequirement;
using contracts::ReceiptOutcome;

namespace detail {

// Empty in two cases: the effect is not a social one, or its payload holds no schedule. std::visit
// needs one return type, so every alternative of the social effect must give `payload.schedule`
// the same type.
std::optional<contracts::social::PublicationWindow> publication_window(const Effect& effect) {
  const auto* social = effect.as<contracts::social::Effect>();
  if (!social) return std::nullopt;
  return std::visit([](const auto& e) { return e.payload.schedule; }, social->v);
}

// Takes the effect apart from the plan, so check_record can pass the prepared one. The planned
// time is tested before the horizon is measured from it; an effect without a window passes the
// horizon rule.
bool plan_consistent(const Plan& plan, const Effect& effect) {
  if (effect.capability() != plan.capability()) return false;
  if (!plan.planned_at().is_whole_millisecond()) return false;
  const auto window = publication_window(effect);
  return !window || window->within_plan_horizon(plan.planned_at());
}

// A decision without a value counts as disagreement, and testing it first guards the two reads
// after it. Risk and confirmation must both be equal: a stored plan that is stricter than today's
// policy fails as well.
bool agrees_with_policy(const Plan& plan, const CoreServices& core) {
  const core::PolicyEvaluation decision = core.evaluate_policy(plan);
  return decision && decision->risk == plan.risk() && decision->confirmation == plan.confirmation();
}

// Policy is asked only about operations that can still run. An ended record stays readable even if
// policy would now decide its plan differently.
EngineResult<void> check_live_record(const JournalRecord& record, const CoreServices& core) {
  TRY(check_record(record, core));
  if (contracts::is_ended(record.state)) return {};
  return require(agrees_with_policy(record.plan, core));
}

// No value means the shape is right. The order decides the code: a succeeded receipt that lacks
// its observed entity and also carries an error gives EvidenceMismatch, not
// PlanInvariantViolation. Any other outcome must be unverified, observe nothing and name an error.
std::optional<OperationErrorCode> receipt_shape_error(const Receipt& receipt) {
  if (receipt.outcome == ReceiptOutcome::Succeeded) {
    if (!receipt.observed || receipt.verification == ReceiptVerification::Unverified) {
      return OperationErrorCode::EvidenceMismatch;
    }
    if (receipt.error) return OperationErrorCode::PlanInvariantViolation;
    return std::nullopt;
  }
  if (receipt.observed || receipt.verification != ReceiptVerification::Unverified ||
      !receipt.error) {
    return OperationErrorCode::PlanInvariantViolation;
  }
  return std::nullopt;
}

// Leaves out state, token, evidence, receipt and projection, which change as the operation
// advances. The confirmation counts with its status, so a record still awaiting and the same one
// confirmed are not equal.
bool same_admitted_operation(const JournalRecord& a, const JournalRecord& b) {
  return a.plan == b.plan && a.prepared == b.prepared && a.confirmation == b.confirmation;
}

// Only for outcomes other than Succeeded: with no observed entity and no verification, a succeeded
// receipt built here would fail receipt_shape_error. The identifiers come from the prepared
// effect, which check_record compares with the receipt.
Receipt unverified_receipt(const JournalRecord& record, const ReceiptId& receipt_id,
                           ReceiptOutcome outcome, OperationError error, Timestamp created_at) {
  return Receipt{
      .receipt_id = receipt_id,
      .operation_id = record.prepared.operation_id,
      .effect_id = record.prepared.effect_id,
      .capability = record.prepared.capability,
      .outcome = outcome,
      .verification = ReceiptVerification::Unverified,
      .observed = std::nullopt,
      .error = error,
      .created_at = created_at,
  };
}

// An operation that has not ended gives an error here, since terminal_outcome demands a receipt.
EngineResult<OperationOutcome> ended_outcome(const JournalRecord& record, bool replayed,
                                             const CoreServices& core) {
  return OperationOutcome{TRY(terminal_outcome(record, replayed, core))};
}

}  // namespace detail

namespace {

using detail::require;

// Whether the confirmation's status fits the operation's state.
bool status_fits_state(ConfirmationStatus status, OperationState state) {
  // A first, coarse filter. Confirmed allows every ended state, because a confirmed operation may
  // still succeed, fail or end unknown; parts_fit_state and refusal_fits narrow this further.
  switch (status) {
    case ConfirmationStatus::Awaiting:
      return state == OperationState::AwaitingConfirmation;
    case ConfirmationStatus::Confirmed:
      return state == OperationState::Prepared || state == OperationState::Claimed ||
             state == OperationState::Observed || contracts::is_ended(state);
    case ConfirmationStatus::Cancelled:
    case ConfirmationStatus::Expired:
      return state == OperationState::Failed;
  }
  return false;
}

// Which parts a record in its state holds (the table of the record's
// lifecycle); "failed" and "unknown" differ by how they ended.
bool parts_fit_state(const JournalRecord& r) {
  const bool token = r.claim_token.has_value();
  const bool evidence = r.evidence.has_value();
  const bool receipt = r.receipt.has_value();
  const bool projection = r.projection.has_value();
  // True also for plans that needed no confirmation; used for ends reached after a claim.
  const bool confirmed_or_none =
      !r.confirmation || r.confirmation->status == ConfirmationStatus::Confirmed;
  switch (r.state) {
    case OperationState::Received:
    case OperationState::Planned:
      return false;
    case OperationState::AwaitingConfirmation:
      return r.confirmation && r.confirmation->status == ConfirmationStatus::Awaiting && !token &&
             !evidence && !receipt && !projection;
    case OperationState::Prepared:
      // The confirmation is not looked at here: check_record has already run status_fits_state,
      // which lets only a confirmed one stand in "prepared".
      return !token && !evidence && !receipt && !projection;
    case OperationState::Claimed:
      return token && !evidence && !receipt && !projection;
    case OperationState::Observed:
      return token && evidence && !receipt && !projection;
    case OperationState::Succeeded:
      return token && evidence && receipt && projection;
    case OperationState::Failed:
      // The claim token tells the two kinds of failure apart: without one, nothing was ever
      // claimed, so only a refused confirmation can have ended the operation.
      if (!token) {
        // Ended by its confirmation being cancelled or expiring.
        return !evidence && receipt && !projection && r.confirmation &&
               (r.confirmation->status == ConfirmationStatus::Cancelled ||
                r.confirmation->status == ConfirmationStatus::Expired);
      }
      // Evidence is left open, since a claimed operation can fail before or after it was observed.
      return receipt && !projection && confirmed_or_none;
    case OperationState::Unknown:
      // Needs a token, because only a claimed operation can have an uncertain effect. Evidence may
      // be present or not.
      return token && receipt && !projection && confirmed_or_none;
  }
  return false;
}

// A confirmation that was cancelled or expired ended the operation at once
// with the matching refusal.
bool refusal_fits(const JournalRecord& r, ConfirmationStatus status) {
  const OperationErrorCode code = status == ConfirmationStatus::Cancelled
                                      ? OperationErrorCode::ConfirmationCancelled
                                      : OperationErrorCode::ConfirmationExpired;
  // The error is compared whole, so a cancelled confirmation whose receipt says
  // ConfirmationExpired does not fit.
  return r.state == OperationState::Failed && !r.claim_token && !r.evidence && !r.projection &&
         r.receipt && !r.receipt->observed && r.receipt->outcome == ReceiptOutcome::Failed &&
         r.receipt->verification == ReceiptVerification::Unverified &&
         r.receipt->error == OperationError{code, false};
}

}  // namespace

ReceiptVerification required_verification(const Evidence& evidence) {
  return core::domain_module(evidence.domain()).verification(evidence);
}

EngineResult<void> check_record(const JournalRecord& record, const CoreServices& core) {
  return check_record(record, core, PreparedFrom::Stored);
}

// Stops at the first rule broken. The order matters: the parts are matched to the state before the
// success rules at the end dereference them.
EngineResult<void> check_record(const JournalRecord& record, const CoreServices& core,
                                PreparedFrom from, ReceiptEntity receipt_entity) {
  const Plan& plan = record.plan;
  const PreparedEffect& prepared = record.prepared;

  // The prepared effect belongs to the plan and is the planner's effect
  // (one made from the plan is so by its making).
  if (from == PreparedFrom::Stored) {
    // Deriving the effect again works because effect_for_plan depends on the plan alone. The
    // effect identifier has no counterpart in the plan; evidence and receipt are tied to it
    // further down.
    TRY(require(prepared.operation_id == plan.operation_id() &&
                prepared.plan_id == plan.plan_id() && prepared.capability == plan.capability() &&
                prepared.risk == plan.risk() && prepared.confirmation == plan.confirmation() &&
                prepared.effect == core.effect_for_plan(plan)));
  }
  // The effect's capability, the planned time and a social schedule.
  TRY(require(detail::plan_consistent(plan, prepared.effect)));

  // A confirmation exactly for the plans that require one, fitting the
  // plan and the state.
  TRY(require(record.confirmation.has_value() ==
              (plan.confirmation() == ConfirmationRequirement::Required)));
  if (record.confirmation) {
    const ConfirmationDescriptor& d = record.confirmation->descriptor;
    // The expiry must lie strictly after the request; equal times are refused.
    TRY(require(d.operation_id == plan.operation_id() && d.plan_id == plan.plan_id() &&
                d.capability == plan.capability() && d.risk == plan.risk() &&
                d.requested_at < d.expires_at &&
                status_fits_state(record.confirmation->status, record.state)));
  }

  if (record.evidence) {
    const Evidence& evidence = *record.evidence;
    TRY(require(evidence.operation_id() == plan.operation_id() &&
                evidence.effect_id() == prepared.effect_id &&
                prepared.effect.matches_evidence(evidence)));
  }

  if (record.receipt) {
    const Receipt& receipt = *record.receipt;
    // The outcome must name the very state stored, so a failed receipt on a "succeeded" record is
    // refused, as is any receipt on a "claimed" one.
    TRY(require(receipt.operation_id == plan.operation_id() &&
                receipt.effect_id == prepared.effect_id &&
                receipt.capability == plan.capability() && !detail::receipt_shape_error(receipt) &&
                contracts::ended_state(receipt.outcome) == record.state));
  }

  TRY(require(parts_fit_state(record)));

  if (record.confirmation && (record.confirmation->status == ConfirmationStatus::Cancelled ||
                              record.confirmation->status == ConfirmationStatus::Expired)) {
    TRY(require(refusal_fits(record, record.confirmation->status)));
  }

  if (record.state == OperationState::Succeeded) {
    // parts_fit_state has seen the receipt, the evidence and the projection.
    const Evidence& evidence = *record.evidence;
    // NotCompared drops only the comparison of entities: receipt_shape_error has still required
    // the receipt to hold one.
    TRY(require(record.receipt->verification == required_verification(evidence) &&
                (receipt_entity == ReceiptEntity::NotCompared ||
                 record.receipt->observed == evidence.observed_entity()) &&
                evidence.matches_projection(*record.projection)));
  }
  return {};
}

EngineResult<TerminalOutcome> terminal_outcome(const JournalRecord& record, bool replayed,
                                               const CoreServices& core) {
  TRY(check_record(record, core));
  // A record that has not ended can pass check_record without a receipt; it is turned away here.
  TRY(require(record.receipt.has_value()));
  if (const auto code = detail::receipt_shape_error(*record.receipt)) {
    return std::unexpected(EngineError::receipt_invariant(*code));
  }
  TRY(require(contracts::ended_state(record.receipt->outcome) == record.state));
  // The projection is copied as it stands: parts_fit_state allows one only in "succeeded" and
  // requires it there.
  return TerminalOutcome{
      .receipt = *record.receipt, .projection = record.projection, .replayed = replayed};
}

}  // namespace kova::engine
