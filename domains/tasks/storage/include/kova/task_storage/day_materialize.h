// The task store's side of a day-task operation: writing the effect as one
// immutable task version inside the executor's transaction, and proving it
// afterwards.
//
//   // inside the executor's BEGIN IMMEDIATE transaction:
//   day::Evidence evidence = TRY(day_materialize::materialize(db, prepared, effect, id, now));
//   // later, under the store's lock:
//   DayTaskProof proof = TRY(day_materialize::verify(db, prepared, effect, evidence));
//
// The rules of the mutation belong to the Day aggregate; this module owns the
// order of reads and writes and the compare-and-set conditions that guard
// each write. A successful materialisation leaves, in the still open
// transaction, one new `task_versions` row, `task_current` pointing at it,
// the legacy `tasks` row mirroring it and the day's revision raised by one.
// On any failure the caller rolls the whole transaction back.
#pragma once

#include <cstdint>
#include <expected>
#include <variant>

#include "kova/contracts/day.h"
#include "kova/contracts/error.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/timestamp.h"
#include "kova/sql/error.h"
#include "kova/task_storage/proofs.h"

namespace kova::sql {
class Connection;
}

namespace kova::task_storage::day_materialize {

// Why an effect was not written: the operation's own refusal, or a store
// failure (`Invalid` for broken stored data or a constraint, else mostly
// `Unavailable`).
struct Refusal {
  std::variant<contracts::OperationError, sql::StoreFailure> v;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

// Applies `effect` (the prepared effect's own day-task effect) to the day it
// names and writes the resulting version. Neither begins nor ends a
// transaction.
[[nodiscard]] std::expected<contracts::day::Evidence, Refusal> materialize(
    sql::Connection& db, const contracts::PreparedEffect& prepared,
    const contracts::day::Effect& effect, const contracts::EvidenceId& evidence_id,
    contracts::Timestamp now);

// The day the effect names and its stored revision (0 without a day row).
struct DayTarget {
  contracts::CivilDate day_id;
  std::uint64_t revision = 0;
};
[[nodiscard]] std::expected<DayTarget, sql::StoreFailure> target_day_and_revision(
    sql::Connection& db, const contracts::day::Effect& effect);

// Writes the evidence's version, moves the current pointer, mirrors the
// legacy row and raises the day from `expected_day_revision` by one.
[[nodiscard]] std::expected<void, Refusal> persist_immutable_version(
    sql::Connection& db, const contracts::PreparedEffect& prepared,
    const contracts::day::Evidence& evidence, std::uint64_t expected_day_revision);

// What a verified day-task operation shows: the task after it with the day
// revision it produced, and the task's identifier.
struct DayTaskProof {
  contracts::day::TaskProofProjection projection;
  contracts::TaskId task_id;
  friend bool operator==(const DayTaskProof&, const DayTaskProof&) = default;
};

// Proves that the evidence is the effect's observation and that the tables
// hold the version it describes.
[[nodiscard]] std::expected<DayTaskProof, VerifyError> verify(
    sql::Connection& db, const contracts::PreparedEffect& prepared,
    const contracts::day::Effect& effect, const contracts::day::Evidence& evidence);

}  // namespace kova::task_storage::day_materialize
