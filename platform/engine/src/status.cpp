// Status and plan reads: answered from the journal alone. Nothing is
// expired, claimed or run; a record that breaks the checks is an error,
// never shown.
#include <optional>
#include <variant>

#include "internal.h"

namespace kova::engine {

using contracts::OperationStatusProjection;
using detail::journal_call;
using detail::require;

// Looks the key up in the journal, then builds a terminal or a pending projection from the record,
// depending on its state. A key with no record gives an empty optional, not an error; a failed
// journal call or check returns early through TRY.
EngineResult<std::optional<OperationStatusProjection>> OperationEngine::operation_status(
    const OperationLookup& key) const {
  const std::optional<JournalRecord> found = TRY(journal_call(journal_.lookup(key)));
  if (!found) return std::nullopt;
  const JournalRecord& record = *found;
  TRY(check_record(record, core_));
  const Plan& plan = record.plan;
  // The record must carry the very id that was asked for, so a consistent record of another
  // operation is refused.
  if (const auto* by_operation = std::get_if<ByOperation>(&key)) {
    TRY(require(plan.operation_id() == by_operation->id));
  } else {
    TRY(require(plan.intent_id() == std::get<ByIntent>(key).id));
  }

  if (contracts::is_ended(record.state)) {
    // Must stay ahead of the dereference of `record.receipt` below, which is undefined on an empty
    // optional.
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

  // Only operations that have not ended reach this policy comparison; an ended one has already
  // returned above.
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

// Returns the plan whatever the record's state: unlike `operation_status`, it neither compares
// with policy here nor builds a projection.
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
