// The store's side of work items: the route that applies and verifies work
// changes, the check of the version each work change wrote, and the append
// of one event to an item's log.
//
//   const EffectRoute& route = work_memory::route();  // for the domain's module
//   auto outcome = store.with_connection([&](Connection& db) {
//     return work_memory::append_work_event(db, counter, event);
//   });
#pragma once

#include <cstdint>
#include <expected>

#include "kova/contracts/work.h"
#include "kova/engine/ports.h"
#include "kova/sql/error.h"
#include "kova/store/effects.h"

namespace kova::sql {
class Connection;
}

namespace kova::store::work_memory {

using sql::Connection;
using sql::StoreFailure;

// Applies the work change to the stored item inside the executor's
// transaction: the new head (its event counter kept), version and search
// row, the item's latent dropped, and for "clearHistory" its events, intake
// and process rows removed. Refused with "versionConflict" for another
// stored revision (none is 0), "invalidIntent" when the change does not
// apply, "entityNotFound" for a missing goal project or linked record, and
// "evidenceMismatch" for an assessment citing an operation that has not
// succeeded (one the journal does not hold is NotFound).
[[nodiscard]] std::expected<contracts::Evidence, MaterialiseRefusal> materialize_work_change(
    Connection& db, const contracts::PreparedEffect& prepared,
    const contracts::EvidenceId& evidence_id, contracts::Timestamp now);

// The projection the evidence reports once the operation's version holds
// exactly the evidence's item; `Invalid` otherwise.
[[nodiscard]] std::expected<engine::VerifiedEffect, StoreFailure> verify_work_effect(
    Connection& db, const contracts::PreparedEffect& prepared, const contracts::Evidence& evidence);

[[nodiscard]] const EffectRoute& route() noexcept;

// The version a work change operation wrote stands as its evidence says;
// the journal runs it on every work record it reads.
[[nodiscard]] std::expected<void, StoreFailure> verify_materialized(
    Connection& db, const engine::JournalRecord& record);
// The journal's row check above, for the domain's module.
[[nodiscard]] const DomainTables& tables() noexcept;

enum class EventAppendOutcome : std::uint8_t {
  Refused,   // the event, its number or its size is not acceptable
  Conflict,  // the identity holds another body, or the head moved
  Failed,    // the store could not do the work
  Appended,  // written, or the same event was already there
};

// Appends `event` as the item's event `previous` + 1 in a transaction of
// its own: nothing is written unless the outcome is Appended. The log then
// keeps its 512 newest events no more than 30 days older than this one; a
// correction or a stop drops the item's latent.
[[nodiscard]] EventAppendOutcome append_work_event(Connection& db, std::uint64_t previous,
                                                   const contracts::work::Event& event);

}  // namespace kova::store::work_memory
