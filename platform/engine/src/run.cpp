// Running an admitted operation: advance from the stored state, claim,
// execute, observe, verify and end it. Every transition goes through the
// journal, every answer is checked, and only the run that performed a
// transition goes on.
#include <optional>
#include <variant>

#include "internal.h"
#include "kova/contracts/code.h"

namespace kova::engine {

using contracts::ReceiptOutcome;
using detail::journal_call;
using detail::require;

namespace {

// The value of type T held in a code envelope's domain value; nullptr when
// the envelope holds another domain or another kind.
template <class T, class Envelope>
const T* code_value(const Envelope& envelope) {
  using Domain =
      std::variant_alternative_t<static_cast<std::size_t>(contracts::ContractDomain::Code),
                                 typename Envelope::Variant>;
  const auto* domain = envelope.template as<Domain>();
  return domain ? std::get_if<T>(&domain->v) : nullptr;
}

bool claimed_or_later(OperationState state) {
  return state == OperationState::Claimed || state == OperationState::Observed ||
         contracts::is_ended(state);
}

bool claimed_or_observed(OperationState state) {
  return state == OperationState::Claimed || state == OperationState::Observed;
}

// The answer to a claim of the "prepared" record `before` under `token`.
EngineResult<void> check_claim(const JournalRecord& before, const ClaimToken& token,
                               const JournalWrite& write, const CoreServices& core) {
  const JournalRecord& after = write.record;
  TRY(check_record(after, core));
  TRY(require(detail::agrees_with_policy(after.plan, core)));
  TRY(require(before.state == OperationState::Prepared &&
              detail::same_admitted_operation(before, after)));
  if (!write.applied) {
    // Another run claimed first, or the operation moved on.
    return require(after.claim_token != token && claimed_or_later(after.state));
  }
  return require(after.state == OperationState::Claimed && after.claim_token == token &&
                 !before.evidence && !before.receipt && !before.projection && !after.evidence &&
                 !after.receipt && !after.projection);
}

// The answer to an observation of `evidence` on the claimed record `before`.
// A repeat of the same evidence (not applied) passes the same way.
EngineResult<void> check_observe(const JournalRecord& before, const ClaimToken& token,
                                 const Evidence& evidence, const JournalWrite& write,
                                 const CoreServices& core) {
  const JournalRecord& after = write.record;
  TRY(check_record(after, core));
  TRY(require(detail::agrees_with_policy(after.plan, core)));
  return require(before.state == OperationState::Claimed && before.claim_token == token &&
                 detail::same_admitted_operation(before, after) &&
                 after.state == OperationState::Observed && after.claim_token == token &&
                 after.evidence == evidence && !after.receipt && !after.projection);
}

// The answer to an end handed to the journal.
EngineResult<void> check_finish(const JournalRecord& before, const TerminalTransition& transition,
                                const JournalWrite& write, const CoreServices& core) {
  const Receipt& receipt = transition.receipt;
  const JournalRecord& after = write.record;
  TRY(require(receipt.operation_id == before.prepared.operation_id &&
              receipt.effect_id == before.prepared.effect_id &&
              receipt.capability == before.plan.capability() &&
              !detail::receipt_shape_error(receipt)));
  TRY(check_record(after, core));
  TRY(require(after.plan == before.plan && after.prepared == before.prepared &&
              contracts::is_ended(after.state)));

  const auto* resolved = std::get_if<ConfirmationResolved>(&transition.kind);
  if (resolved) {
    const bool refusal = resolved->status == ConfirmationStatus::Cancelled ||
                         resolved->status == ConfirmationStatus::Expired;
    const OperationErrorCode code = resolved->status == ConfirmationStatus::Cancelled
                                        ? OperationErrorCode::ConfirmationCancelled
                                        : OperationErrorCode::ConfirmationExpired;
    TRY(require(refusal && before.state == OperationState::AwaitingConfirmation &&
                before.confirmation &&
                before.confirmation->status == ConfirmationStatus::Awaiting &&
                before.confirmation->descriptor.confirmation_id == resolved->confirmation_id));
    TRY(require(
        after.confirmation && after.confirmation->descriptor == before.confirmation->descriptor &&
        after.confirmation->status == resolved->status && !after.claim_token && !after.evidence));
    TRY(require(receipt.outcome == ReceiptOutcome::Failed &&
                receipt.verification == ReceiptVerification::Unverified && !receipt.observed &&
                receipt.error == OperationError{code, false} && !transition.projection &&
                !after.projection));
  } else {
    const ClaimToken& token = std::get<Claimed>(transition.kind).token;
    const bool succeeded = receipt.outcome == ReceiptOutcome::Succeeded;
    TRY(require(claimed_or_observed(before.state) && before.claim_token == token &&
                after.claim_token == token && before.confirmation == after.confirmation &&
                before.evidence == after.evidence));
    TRY(require(succeeded
                    ? before.state == OperationState::Observed && transition.projection.has_value()
                    : !transition.projection.has_value()));
  }

  // The stored end is the one handed over, unless the same kind of
  // decision had ended the operation before.
  const bool same_end = after.receipt == receipt && after.projection == transition.projection;
  return require(same_end || (resolved != nullptr && !write.applied));
}

}  // namespace

EngineResult<OperationOutcome> OperationEngine::advance(const JournalRecord& record,
                                                        bool recovering) const {
  TRY(detail::check_live_record(record, core_));
  switch (record.state) {
    case OperationState::Succeeded:
    case OperationState::Failed:
    case OperationState::Unknown:
      return detail::ended_outcome(record, !recovering, core_);
    case OperationState::AwaitingConfirmation: {
      TRY(require(record.confirmation.has_value()));
      if (runtime_.now() < record.confirmation->descriptor.expires_at) {
        return OperationOutcome{AwaitingConfirmationOutcome{*record.confirmation}};
      }
      return reject_confirmation(record, ConfirmationStatus::Expired,
                                 OperationErrorCode::ConfirmationExpired);
    }
    case OperationState::Prepared:
      return claim_step(record);
    case OperationState::Claimed:
      if (!recovering) return std::unexpected(EngineError::in_flight());
      // A run stopped after its claim: whether the effect happened is not
      // known.
      TRY(require(record.claim_token.has_value()));
      return fail_operation(record, *record.claim_token, ReceiptOutcome::Unknown, true,
                            OperationErrorCode::ExecutionFailed);
    case OperationState::Observed:
      if (!recovering) return std::unexpected(EngineError::in_flight());
      return verify_observed(record);
    case OperationState::Received:
    case OperationState::Planned:
      break;
  }
  return std::unexpected(EngineError::invalid_state(record.state));
}

EngineResult<OperationOutcome> OperationEngine::claim_step(const JournalRecord& record) const {
  const auto window = detail::publication_window(record.prepared.effect);
  if (window && runtime_.now() < window->not_before) {
    return OperationOutcome{ScheduledOutcome{window->not_before, record.plan.operation_id()}};
  }

  const ClaimToken token = runtime_.next_claim_token();
  const JournalRecord claimed = TRY(claim_prepared(record, token));

  if (window && runtime_.now() >= window->expires_at) {
    return fail_operation(claimed, token, ReceiptOutcome::Failed, false,
                          OperationErrorCode::ScheduleWindowExpired);
  }
  return execute_claimed(claimed);
}

EngineResult<JournalRecord> OperationEngine::claim_prepared(const JournalRecord& record,
                                                            const ClaimToken& token) const {
  const Timestamp claimed_at = runtime_.now();
  JournalWrite write =
      TRY(journal_call(journal_.claim(record.plan.operation_id(), token, claimed_at)));
  TRY(check_claim(record, token, write, core_));
  if (!write.applied) return std::unexpected(EngineError::in_flight());
  return std::move(write.record);
}

EngineResult<OperationOutcome> OperationEngine::execute_claimed(const JournalRecord& record) const {
  if (record.state != OperationState::Claimed) {
    return std::unexpected(EngineError::invalid_state(record.state));
  }
  TRY(require(record.claim_token.has_value()));
  const ClaimToken token = *record.claim_token;
  const Effect& effect = record.prepared.effect;

  // A code acceptance merges only a candidate that a recorded verification
  // passed.
  if (const auto* accept = code_value<contracts::coding::AcceptAgentEffect>(effect)) {
    if (!TRY(acceptance_gate_passes(*accept))) {
      return fail_operation(record, token, ReceiptOutcome::Failed, false,
                            OperationErrorCode::EvidenceMismatch);
    }
  }

  const EvidenceId evidence_id = runtime_.next_evidence_id();
  const Timestamp observed_at = runtime_.now();
  const ExecutionOutcome outcome =
      executor_.execute(record.prepared, token, evidence_id, observed_at);
  if (const auto* failed = std::get_if<ExecutionFailed>(&outcome.v)) {
    return fail_operation(record, token, ReceiptOutcome::Failed, failed->error.recoverable,
                          failed->error.code);
  }
  if (const auto* unknown = std::get_if<ExecutionUnknown>(&outcome.v)) {
    return fail_operation(record, token, ReceiptOutcome::Unknown, unknown->error.recoverable,
                          unknown->error.code);
  }

  const Evidence* evidence = std::get<ExecutionObserved>(outcome.v).evidence.get();
  if (!evidence || evidence->operation_id() != record.plan.operation_id() ||
      evidence->effect_id() != record.prepared.effect_id || !effect.matches_evidence(*evidence)) {
    // Something happened, but not visibly this effect.
    return fail_operation(record, token, ReceiptOutcome::Unknown, true,
                          OperationErrorCode::EvidenceMismatch);
  }

  const JournalWrite write =
      TRY(journal_call(journal_.observe(record.plan.operation_id(), token, *evidence)));
  TRY(check_observe(record, token, *evidence, write, core_));
  return verify_observed(write.record);
}

EngineResult<bool> OperationEngine::acceptance_gate_passes(
    const contracts::coding::AcceptAgentEffect& accept) const {
  if (!accept.verification) return false;
  const OperationId& verification_id = *accept.verification;
  const std::optional<JournalRecord> found =
      TRY(journal_call(journal_.lookup(ByOperation{verification_id})));
  if (!found) return false;
  const JournalRecord& verification = *found;
  TRY(check_record(verification, core_));
  TRY(require(verification.plan.operation_id() == verification_id));

  if (verification.state != OperationState::Succeeded || !verification.evidence ||
      !verification.prepared.effect.matches_evidence(*verification.evidence)) {
    return false;
  }
  const auto* verified =
      code_value<contracts::coding::AgentVerifiedEvidence>(*verification.evidence);
  if (!verified || !verified->passed || verified->exit_code != 0) return false;
  const auto* verify =
      code_value<contracts::coding::VerifyAgentEffect>(verification.prepared.effect);
  if (!verify || verify->repo != accept.repo || verify->name != accept.name) return false;
  if (!accept.candidate || !verify->candidate || !verified->candidate ||
      *accept.candidate != *verify->candidate || *verify->candidate != *verified->candidate) {
    return false;
  }
  const auto* check =
      verification.projection
          ? code_value<contracts::coding::AgentCheckProjection>(*verification.projection)
          : nullptr;
  return check != nullptr && check->passed;
}

EngineResult<OperationOutcome> OperationEngine::verify_observed(const JournalRecord& record) const {
  TRY(require(record.evidence.has_value() && record.claim_token.has_value()));
  const ClaimToken token = *record.claim_token;
  const Evidence& evidence = *record.evidence;

  const VerificationOutcome outcome = verifier_.verify(record.prepared.effect, evidence);
  if (const auto* failed = std::get_if<VerificationFailed>(&outcome.v)) {
    return fail_operation(record, token, ReceiptOutcome::Failed, failed->error.recoverable,
                          failed->error.code);
  }
  if (const auto* unknown = std::get_if<VerificationUnknown>(&outcome.v)) {
    return fail_operation(record, token, ReceiptOutcome::Unknown, unknown->error.recoverable,
                          unknown->error.code);
  }

  const VerifiedEffect* verified = std::get<VerificationVerified>(outcome.v).effect.get();
  const bool accepted = verified != nullptr &&
                        verified->verification == required_verification(evidence) &&
                        verified->observed == evidence.observed_entity() &&
                        evidence.matches_projection(verified->projection);
  if (!accepted) {
    return fail_operation(record, token, ReceiptOutcome::Unknown, true,
                          OperationErrorCode::EvidenceMismatch);
  }

  const ReceiptId receipt_id = runtime_.next_receipt_id();
  const Timestamp created_at = runtime_.now();
  const Receipt receipt{
      .receipt_id = receipt_id,
      .operation_id = record.prepared.operation_id,
      .effect_id = record.prepared.effect_id,
      .capability = record.prepared.capability,
      .outcome = ReceiptOutcome::Succeeded,
      .verification = verified->verification,
      .observed = verified->observed,
      .error = std::nullopt,
      .created_at = created_at,
  };
  return finish_operation(record, receipt, token, verified->projection);
}

EngineResult<OperationOutcome> OperationEngine::fail_operation(const JournalRecord& record,
                                                               const ClaimToken& token,
                                                               ReceiptOutcome outcome,
                                                               bool recoverable,
                                                               OperationErrorCode code) const {
  // Read the operation again: another run may have ended it meanwhile.
  const OperationId& operation_id = record.plan.operation_id();
  const std::optional<JournalRecord> found =
      TRY(journal_call(journal_.lookup(ByOperation{operation_id})));
  TRY(require(found.has_value()));
  const JournalRecord& fresh = *found;
  TRY(check_record(fresh, core_));
  TRY(require(fresh.plan.operation_id() == operation_id));
  if (!contracts::is_ended(fresh.state)) {
    TRY(require(detail::agrees_with_policy(fresh.plan, core_)));
  }
  TRY(require(claimed_or_observed(record.state) && detail::same_admitted_operation(record, fresh) &&
              record.claim_token == token && fresh.claim_token == token &&
              claimed_or_later(fresh.state)));

  if (contracts::is_ended(fresh.state)) return detail::ended_outcome(fresh, true, core_);

  const ReceiptId receipt_id = runtime_.next_receipt_id();
  const Timestamp created_at = runtime_.now();
  const Receipt receipt = detail::unverified_receipt(fresh, receipt_id, outcome,
                                                     OperationError{code, recoverable}, created_at);
  return finish_operation(fresh, receipt, token, std::nullopt);
}

EngineResult<OperationOutcome> OperationEngine::finish_operation(
    const JournalRecord& record, const Receipt& receipt, const ClaimToken& token,
    const std::optional<Projection>& projection) const {
  const TerminalTransition transition{
      .receipt = receipt, .kind = Claimed{token}, .projection = projection};
  return finish_transition(record, transition);
}

EngineResult<OperationOutcome> OperationEngine::finish_transition(
    const JournalRecord& record, const TerminalTransition& transition) const {
  if (const auto code = detail::receipt_shape_error(transition.receipt)) {
    return std::unexpected(EngineError::receipt_invariant(*code));
  }
  const JournalWrite write = TRY(journal_call(journal_.finish(transition)));
  TRY(check_finish(record, transition, write, core_));
  return detail::ended_outcome(write.record, !write.applied, core_);
}

EngineResult<OperationOutcome> OperationEngine::reject_confirmation(const JournalRecord& record,
                                                                    ConfirmationStatus status,
                                                                    OperationErrorCode code) const {
  TRY(require(record.confirmation.has_value()));
  const ReceiptId receipt_id = runtime_.next_receipt_id();
  const Timestamp created_at = runtime_.now();
  const TerminalTransition transition{
      .receipt = detail::unverified_receipt(record, receipt_id, ReceiptOutcome::Failed,
                                            OperationError{code, false}, created_at),
      .kind = ConfirmationResolved{record.confirmation->descriptor.confirmation_id, status},
      .projection = std::nullopt,
  };
  EngineResult<OperationOutcome> result = finish_transition(record, transition);
  // The journal refusing the end means another decision came first.
  const auto failure = result ? std::nullopt : result.error().journal_failure();
  if (failure == JournalFailure::Conflict || failure == JournalFailure::Stale) {
    return std::unexpected(EngineError::confirmation_stale());
  }
  return result;
}

}  // namespace kova::engine
