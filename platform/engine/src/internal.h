// Shared helpers of the engine's sources: lifting port results into the
// engine's error, the plan-only consistency rules, policy agreement and the
// comparisons the transition checks share.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>

#include "kova/base/try.h"
#include "kova/contracts/social.h"
#include "kova/engine/engine.h"
#include "kova/engine/ports.h"

namespace kova::engine::detail {

// A journal answer as an engine result: its failure becomes Journal(kind).
template <class T>
[[nodiscard]] EngineResult<T> journal_call(JournalResult<T>&& result) {
  if (!result) return std::unexpected(EngineError::journal(result.error()));
  return std::move(*result);
}

// Integrity unless `holds`: every failed check of a journal answer.
[[nodiscard]] inline EngineResult<void> require(bool holds) {
  if (!holds) return std::unexpected(EngineError::integrity());
  return {};
}

// The publication window a social effect carries as its payload's
// schedule; none for every other effect.
[[nodiscard]] std::optional<contracts::social::PublicationWindow> publication_window(
    const Effect& effect);

// The rules a plan must meet before the engine can ever read it back: the
// effect bears the plan's capability, the planned time lies on a whole
// millisecond, and a social schedule lies within the plan horizon.
[[nodiscard]] bool plan_consistent(const Plan& plan, const Effect& effect);

// Whether policy still gives the stored plan exactly what it records: a
// decision, with the plan's risk class and confirmation requirement.
[[nodiscard]] bool agrees_with_policy(const Plan& plan, const CoreServices& core);
// check_record, then policy agreement for an operation that has not ended.
[[nodiscard]] EngineResult<void> check_live_record(const JournalRecord& record,
                                                   const CoreServices& core);

// The code of the receipt shape rule the receipt breaks, if any: a success
// without entity or unverified is "evidenceMismatch"; an error on a
// success, or a failed or unknown end with an entity, a verification or no
// error is "planInvariantViolation".
[[nodiscard]] std::optional<OperationErrorCode> receipt_shape_error(const Receipt& receipt);

// Both records hold the same admitted operation: equal plans, equal
// prepared effects and equal confirmations (descriptor and status).
[[nodiscard]] bool same_admitted_operation(const JournalRecord& a, const JournalRecord& b);

// A receipt that ends an operation without an observation.
[[nodiscard]] Receipt unverified_receipt(const JournalRecord& record, const ReceiptId& receipt_id,
                                         contracts::ReceiptOutcome outcome, OperationError error,
                                         Timestamp created_at);

// Terminal with the outcome read from an ended record.
[[nodiscard]] EngineResult<OperationOutcome> ended_outcome(const JournalRecord& record,
                                                           bool replayed, const CoreServices& core);

// `count` + `add`, or Integrity when the sum would pass the 64-bit range.
[[nodiscard]] inline EngineResult<void> add_count(std::uint64_t& count, std::uint64_t add) {
  if (add > UINT64_MAX - count) return std::unexpected(EngineError::integrity());
  count += add;
  return {};
}

}  // namespace kova::engine::detail
