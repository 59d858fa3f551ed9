// How the local domains run their operations: an engine assembled afresh for
// each call over the calling facade's store handle (journal, executor and
// verifier) and `Runtime`, with the process's core services.
//
//   auto status = dispatch_domain_intent(store, contracts::Intent{day_intent},
//                                        core::DayContext{task, day},
//                                        types::OperationOrigin::sync(), "tasks");
//   auto outcome = receive_change(store, std::move(change));  // a paired device's change
//
// The operation and plan identifiers are version-5 UUIDs of the intent's
// identifier and "<domain>-operation" / "<domain>-plan", and a repeat plans
// at the stored plan's time: the same intent submitted again is the stored
// operation, never a second one.
#pragma once

#include <expected>
#include <string_view>

#include "kova/contracts/operation.h"
#include "kova/engine/ports.h"
#include "kova/sql/vocabulary.h"
#include "kova/store/sqlite_store.h"

namespace kova::core {
struct DomainContext;
}
namespace kova::contracts {
class Intent;
}

namespace kova::local_domains {

// The engine runtime of the local domains: the system clock cut to whole
// milliseconds, fresh random version-4 identifiers, confirmations that
// expire 300 seconds after they were asked.
class Runtime final : public engine::EngineRuntime {
 public:
  engine::Timestamp now() override;
  engine::ConfirmationId next_confirmation_id() override;
  engine::Timestamp confirmation_expires_at(engine::Timestamp requested_at) override;
  engine::EffectId next_effect_id() override;
  engine::ClaimToken next_claim_token() override;
  engine::EvidenceId next_evidence_id() override;
  engine::ReceiptId next_receipt_id() override;
};

// What a receiver of a paired device's change answers: the outcome of the
// operation that applied it, or the store's public failure. Besides the
// store's own failures, a receiver refuses with `Rejected` (a change that
// is not acceptable now: another kind, deletion flag and value that
// disagree, a recipient not held here yet, a record changed meanwhile, an
// unfinished operation), `Corrupt` (a value that does not read or
// contradicts the change) and `Invalid` (a selected value that cannot be
// written).
using ReceiveResult = std::expected<contracts::ReceiptOutcome, sql::StoreError>;

// Plans `intent` with `domain` under the derived identifiers and hands the
// plan to the engine's dispatch with `origin`; the engine's answer as it is.
[[nodiscard]] engine::EngineResult<engine::OperationOutcome> dispatch_domain_intent(
    store::SqliteStore& store, contracts::Intent intent, core::DomainContext domain,
    const types::OperationOrigin& origin, std::string_view domain_name);

// Applies the user's decision on a confirmation through an engine assembled
// as for dispatch; the engine's answer as it is.
[[nodiscard]] engine::EngineResult<engine::OperationOutcome> decide_confirmation(
    store::SqliteStore& store, const contracts::ConfirmationIntent& decision);

// Hands a change from a paired device to the receiver of its kind, over a
// clone of `store`: "task" to `Tasks`, "note" to `Notes`, "memory" to
// `Memory`, "person" and "mailDraft" to `Communications`.
[[nodiscard]] ReceiveResult receive_change(const store::SqliteStore& store,
                                           store::sync::Change change);

// The engine's answer "entityNotFound" (not recoverable): how a facade
// refuses a request that is not of its domain.
[[nodiscard]] engine::EngineError entity_not_found();

// The receipt outcome of an engine answer that ended the operation; none for
// an operation that waits (confirmation, schedule) or an engine error.
[[nodiscard]] std::optional<contracts::ReceiptOutcome> ended_outcome(
    const engine::EngineResult<engine::OperationOutcome>& result);

}  // namespace kova::local_domains
