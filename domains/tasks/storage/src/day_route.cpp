/*
 * Connects the general effect and evidence types to day_materialize: each function unwraps the day
 * alternative, calls its counterpart there, and wraps the result or refusal in the types its
 * caller expects.
 */
#include "kova/task_storage/day_route.h"

#include <utility>

#include "kova/task_storage/day_materialize.h"

namespace kova::task_storage {

using store::MaterialiseRefusal;

std::expected<contracts::Evidence, MaterialiseRefusal> materialise_day_effect(
    sql::Connection& db, const contracts::PreparedEffect& prepared,
    const contracts::EvidenceId& evidence_id, contracts::Timestamp now) {
  const auto* effect = prepared.effect.as<contracts::day::Effect>();
  // An effect of another domain is refused before the database is touched.
  if (effect == nullptr) {
    return std::unexpected(MaterialiseRefusal{
        contracts::OperationError{contracts::OperationErrorCode::EffectMismatch, false}});
  }
  auto evidence = day_materialize::materialize(db, prepared, *effect, evidence_id, now);
  if (!evidence) {
    // The refusal keeps its kind: a contract error and a store failure each go into
    // MaterialiseRefusal as they are.
    return std::unexpected(std::visit(
        [](const auto& refusal) { return MaterialiseRefusal{refusal}; }, evidence.error().v));
  }
  return contracts::Evidence{std::move(*evidence)};
}

std::expected<engine::VerifiedEffect, sql::StoreFailure> verify_day_effect(
    sql::Connection& db, const contracts::PreparedEffect& prepared,
    const contracts::Evidence& evidence) {
  const auto* effect = prepared.effect.as<contracts::day::Effect>();
  const auto* day_evidence = evidence.as<contracts::day::Evidence>();
  if (effect == nullptr || day_evidence == nullptr) {
    return std::unexpected(sql::StoreFailure::Invalid);
  }
  auto proof = day_materialize::verify(db, prepared, *effect, *day_evidence);
  if (!proof) {
    // A store failure is passed on unchanged. A mismatch has no value of its own in this return
    // type, so it becomes Invalid.
    if (const auto* failure = std::get_if<sql::StoreFailure>(&proof.error())) {
      return std::unexpected(*failure);
    }
    return std::unexpected(sql::StoreFailure::Invalid);
  }
  // The projection is moved out first, so the task id is read from the proof's separate member,
  // not from the moved projection.
  return engine::VerifiedEffect{
      contracts::Projection{contracts::day::Projection{std::move(proof->projection)}},
      contracts::ObservedEntity{contracts::day::ObservedEntity{proof->task_id}},
      contracts::ReceiptVerification::TransactionalProjection};
}

}  // namespace kova::task_storage
