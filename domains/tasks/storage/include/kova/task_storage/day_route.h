// The store's route for day-task effects: the store's executor writes them
// through the task materialiser and its verifier proves them through the
// materialiser's verify step.
//
// The tasks module carries this route (its module value's `store_route`).
//
// Refusals of the day (versionConflict, entityNotFound, ...) fail the
// operation as they are; broken stored data or a constraint becomes
// "evidenceMismatch", and every other store failure "storageUnavailable"
// (recoverable), for execution and verification alike.
#pragma once

#include <expected>

#include "kova/contracts/envelope.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/timestamp.h"
#include "kova/engine/ports.h"
#include "kova/sql/error.h"
#include "kova/store/effects.h"

namespace kova::task_storage {

// Writes a claimed day-task effect; any other effect is "effectMismatch".
[[nodiscard]] std::expected<contracts::Evidence, store::MaterialiseRefusal> materialise_day_effect(
    sql::Connection& db, const contracts::PreparedEffect& prepared,
    const contracts::EvidenceId& evidence_id, contracts::Timestamp now);

// The task proof of a day-task effect and its evidence, verified by
// transactional projection; a version that disagrees with the evidence is
// `Invalid`.
[[nodiscard]] std::expected<engine::VerifiedEffect, sql::StoreFailure> verify_day_effect(
    sql::Connection& db, const contracts::PreparedEffect& prepared,
    const contracts::Evidence& evidence);

}  // namespace kova::task_storage
