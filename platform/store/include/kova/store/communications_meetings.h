// The store's side of people, drafts and meetings: the route that writes and
// verifies the family's effects (person kinds to the people storage, draft
// kinds to the mail storage, meeting kinds to the meeting storage), and the
// check of the rows each journaled operation of the family wrote.
//
//   const EffectRoute& route = communications_meetings::route();     // for the domain's module
//
// Every function runs on the store's connection under the store's lock.
#pragma once

#include <expected>

#include "kova/contracts/envelope.h"
#include "kova/engine/ports.h"
#include "kova/sql/error.h"
#include "kova/store/effects.h"

namespace kova::sql {
class Connection;
}

namespace kova::store::communications_meetings {

using sql::Connection;
using sql::StoreFailure;

[[nodiscard]] std::expected<contracts::Evidence, MaterialiseRefusal>
materialize_communications_effect(Connection& db, const contracts::PreparedEffect& prepared,
                                  const contracts::EvidenceId& evidence_id,
                                  contracts::Timestamp now);

// The projection of the evidence once the stored record was written by the
// evidence's operation and equals the evidence's record; `Invalid`
// otherwise.
[[nodiscard]] std::expected<engine::VerifiedEffect, StoreFailure> verify_communications_effect(
    Connection& db, const contracts::PreparedEffect& prepared, const contracts::Evidence& evidence);

[[nodiscard]] const EffectRoute& route() noexcept;

// The record the operation's evidence names stands as the evidence says: a
// session or attestation written by it and equal to it; a person or draft
// written by it and equal, or since rewritten by an import whose evidence
// holds the stored record with the same id and creation time. A succeeded record's
// projection is the record's. `Invalid` otherwise.
[[nodiscard]] std::expected<void, StoreFailure> verify_materialized(
    Connection& db, const engine::JournalRecord& record);

}  // namespace kova::store::communications_meetings
