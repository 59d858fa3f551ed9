// Dispatch: how an operation enters the engine. A repeated request is
// answered from the journal; a new one is judged by policy, admitted with
// its prepared effect (and its confirmation descriptor when one is
// required) and carried as far as it can go at once.
//
// The status and plan reads are answered from the journal alone: nothing is
// expired, claimed or run, and a record that breaks the checks is an error,
// never shown.
#include <optional>
#include <variant>

#include "internal.h"

namespace kova::engine {

using contracts::OperationStatusProjection;
using detail::journal_call;
using detail::require;

namespace {

// The answer to the admission of `plan` with `prepared` and `descriptor`.
EngineResult<void> check_admission(const Plan& plan, const PreparedEffect& prepared,
                                   const std::optional<ConfirmationDescriptor>& descriptor,
                                   const JournalWrite& write, const CoreServices& core) {
  const JournalRecord& stored = write.record;
  TRY(check_record(stored, core));
  TRY(require(detail::agrees_with_policy(stored.plan, core)));
  if (stored.plan != plan) {
    // Not applied: another operation was stored under this id before.
    return std::unexpected(write.applied ? EngineError::integrity()
                                         : EngineError::journal(JournalFailure::Conflict));
  }
  // An earlier admission stands as stored.
  if (!write.applied) return {};

  const std::optional<ConfirmationProjection> expected_confirmation =
      descriptor ? std::optional{ConfirmationProjection{*descriptor, ConfirmationStatus::Awaiting}}
                 : std::nullopt;
  const OperationState expected_state =
      descriptor ? OperationState::AwaitingConfirmation : OperationState::Prepared;
  return require(stored.confirmation == expected_confirmation && stored.prepared == prepared &&
                 !stored.claim_token && !stored.evidence && !stored.receipt && !stored.projection &&
                 stored.state == expected_state);
}

}  // namespace

EngineResult<OperationOutcome> OperationEngine::dispatch_intent_with_origin(
    const OperationOrigin& origin, const contracts::Intent& intent,
    const core::PlanningContext& context) const {
  auto planned = core_.plan(intent, context);
  if (!planned) return std::unexpected(EngineError::core(planned.error()));
  return dispatch_plan(*planned, origin);
}

EngineResult<void> OperationEngine::admit_intent_with_origin(
    const OperationOrigin& origin, const contracts::Intent& intent,
    const core::PlanningContext& context) const {
  auto planned = core_.plan(intent, context);
  if (!planned) return std::unexpected(EngineError::core(planned.error()));
  TRY(admit_plan(*planned, origin));
  return {};
}

EngineResult<OperationOutcome> OperationEngine::dispatch_plan(
    const Plan& plan, const std::optional<OperationOrigin>& origin) const {
  const auto admitted = TRY(admit_plan(plan, origin));
  if (const auto* ended = std::get_if<OperationOutcome>(&admitted)) return *ended;
  const JournalWrite& write = std::get<JournalWrite>(admitted);
  const OperationState state = write.record.state;
  if (write.applied || (state != OperationState::Claimed && state != OperationState::Observed)) {
    return advance(write.record, false);
  }
  // An earlier run holds the claim.
  return std::unexpected(EngineError::in_flight());
}

EngineResult<std::variant<OperationOutcome, JournalWrite>> OperationEngine::admit_plan(
    const Plan& plan, const std::optional<OperationOrigin>& origin) const {
  // A repeated request: an ended operation is answered from the journal.
  const OperationId& operation_id = plan.operation_id();
  const std::optional<JournalRecord> stored =
      TRY(journal_call(journal_.lookup(ByOperation{operation_id})));
  if (stored) {
    TRY(check_record(*stored, core_));
    TRY(require(stored->plan.operation_id() == operation_id));
    if (contracts::is_ended(stored->state)) {
      if (stored->plan != plan) {
        return std::unexpected(EngineError::journal(JournalFailure::Conflict));
      }
      return TRY(detail::ended_outcome(*stored, true, core_));
    }
    // Not ended: the admission below hands the stored record back.
  }

  // A new plan whose record could never pass the record check would be
  // stored and then stuck for good; refuse it before anything is stored.
  // (A stored operation is handed back by the admission and checked there.)
  const Effect effect = core_.effect_for_plan(plan);
  if (!stored && !detail::plan_consistent(plan, effect)) {
    return std::unexpected(EngineError::core(CoreError::plan_invariant()));
  }

  const Timestamp requested_at = runtime_.now();
  std::optional<core::ConfirmationWindow> window;
  if (plan.confirmation() == contracts::ConfirmationRequirement::Required) {
    const ConfirmationId confirmation_id = runtime_.next_confirmation_id();
    const Timestamp expires_at = runtime_.confirmation_expires_at(requested_at);
    window = core::ConfirmationWindow{
        .confirmation_id = confirmation_id, .requested_at = requested_at, .expires_at = expires_at};
  }

  const core::PolicyRoute route =
      core::route_policy(plan, window, [this](const Plan& p) { return core_.evaluate_policy(p); });
  if (const auto* refused = std::get_if<core::RouteRefused>(&route.v)) {
    return std::unexpected(EngineError::core(refused->error));
  }
  // Likewise policy must give a new plan exactly the risk class and
  // requirement it records, or every later step would refuse it.
  if (!stored && !detail::agrees_with_policy(plan, core_)) {
    return std::unexpected(EngineError::core(CoreError::plan_invariant()));
  }
  std::optional<ConfirmationDescriptor> descriptor;
  if (const auto* awaiting = std::get_if<core::AwaitConfirmation>(&route.v)) {
    descriptor = awaiting->descriptor;
  }

  const EffectId effect_id = runtime_.next_effect_id();
  const Timestamp prepared_at = runtime_.now();
  const PreparedEffect prepared{
      .effect_id = effect_id,
      .operation_id = plan.operation_id(),
      .plan_id = plan.plan_id(),
      .capability = plan.capability(),
      .risk = plan.risk(),
      .confirmation = plan.confirmation(),
      .prepared_at = prepared_at,
      .effect = effect,
  };

  const JournalWrite write =
      TRY(journal_call(journal_.admit_with_origin(plan, prepared, descriptor, origin)));
  TRY(check_admission(plan, prepared, descriptor, write, core_));
  return write;
}

EngineResult<std::optional<OperationStatusProjection>> OperationEngine::operation_status(
    const OperationLookup& key) const {
  const std::optional<JournalRecord> found = TRY(journal_call(journal_.lookup(key)));
  if (!found) return std::nullopt;
  const JournalRecord& record = *found;
  TRY(check_record(record, core_));
  const Plan& plan = record.plan;
  if (const auto* by_operation = std::get_if<ByOperation>(&key)) {
    TRY(require(plan.operation_id() == by_operation->id));
  } else {
    TRY(require(plan.intent_id() == std::get<ByIntent>(key).id));
  }

  if (contracts::is_ended(record.state)) {
    TRY(require(record.receipt.has_value()));
    const OperationStatusProjection status{contracts::TerminalOperation{
        .intent_id = plan.intent_id(),
        .operation_id = plan.operation_id(),
        .plan_id = plan.plan_id(),
        .effect_id = record.prepared.effect_id,
        .request_binding = plan.request_binding(),
        .capability = plan.capability(),
        .receipt = *record.receipt,
        .projection = record.projection,
        .confirmation = record.confirmation,
    }};
    TRY(require(!status.invariant_error()));
    return status;
  }

  TRY(require(detail::agrees_with_policy(plan, core_)));
  const contracts::PendingOperation pending{
      .intent_id = plan.intent_id(),
      .operation_id = plan.operation_id(),
      .plan_id = plan.plan_id(),
      .effect_id = record.prepared.effect_id,
      .request_binding = plan.request_binding(),
      .capability = plan.capability(),
      .state = record.state,
      .confirmation = record.confirmation,
  };
  TRY(require(!pending.invariant_error()));
  return OperationStatusProjection{pending};
}

EngineResult<std::optional<Plan>> OperationEngine::operation_plan(
    const OperationId& operation_id) const {
  const std::optional<JournalRecord> found =
      TRY(journal_call(journal_.lookup(ByOperation{operation_id})));
  if (!found) return std::nullopt;
  TRY(check_record(*found, core_));
  TRY(require(found->plan.operation_id() == operation_id));
  return found->plan;
}

}  // namespace kova::engine
