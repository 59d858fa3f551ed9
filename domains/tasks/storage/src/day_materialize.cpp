/*
 * Applies a prepared day effect to the store as a new task version, and checks a stored version
 * against its evidence. materialize reads the day, lets the domain object turn the effect into
 * evidence, and gives that to persist_immutable_version, which writes the version, the current
 * pointer, the task row and the day's revision. verify goes the other way and only reads. No
 * transaction is opened here, and a refusal can come after some rows are written, so undoing them
 * is left to the caller.
 */
#include "kova/task_storage/day_materialize.h"

#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "kova/base/try.h"
#include "kova/contracts/json/day.h"
#include "kova/json/api.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/sync.h"
#include "kova/task_storage/reads.h"
#include "kova/task_storage/rows.h"
#include "kova/tasks/day.h"
#include "kova/types/core_error.h"

namespace kova::task_storage::day_materialize {
namespace {

using contracts::OperationError;
using contracts::OperationErrorCode;
using contracts::day::TaskProjection;
using sql::mapped;
using sql::Statement;
using sql::StoreFailure;

constexpr std::uint64_t kMaxSqlInteger =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// The two overloads put a contract error or a store failure into the same Refusal, so a caller can
// still tell a rejected operation from a store that failed.
std::unexpected<Refusal> refuse(OperationErrorCode code) {
  return std::unexpected(Refusal{OperationError{code, false}});
}
std::unexpected<Refusal> refuse(StoreFailure failure) {
  return std::unexpected(Refusal{failure});
}

// Runs one bound write and gives the number of rows it changed.
template <class... Values>
std::expected<std::int64_t, Refusal> write(sql::Connection& db, std::string_view sql,
                                           const Values&... values) {
  // Each write's text is one of a few fixed ones: prepared once per connection.
  auto statement = mapped(db.prepare_cached(sql));
  if (!statement) return refuse(statement.error());
  if (auto bound = mapped((*statement)->bind(values...)); !bound) return refuse(bound.error());
  auto changed = mapped((*statement)->execute());
  if (!changed) return refuse(changed.error());
  return *changed;
}

// Keeps the number only up to kMaxSqlInteger; persist_immutable_version tests its revisions
// against that limit before the first call.
std::int64_t sql_integer(std::uint64_t value) {
  return static_cast<std::int64_t>(value);
}

}  // namespace

// A day without a row reads as revision 0, just like a row still at 0, so the first change to
// either makes revision 1. Other read errors keep their mapped failure.
std::expected<DayTarget, StoreFailure> target_day_and_revision(
    sql::Connection& db, const contracts::day::Effect& effect) {
  const contracts::CivilDate day = std::visit([](const auto& e) { return e.day_id; }, effect.v);
  auto revision = read_day_revision(db, day_column_text(day));
  if (!revision) {
    if (revision.error().kind == sql::SqlErrorKind::NoRow) return DayTarget{day, 0};
    return std::unexpected(sql::map_sqlite_error(std::move(revision).error()));
  }
  if (*revision < 0) return std::unexpected(StoreFailure::Invalid);
  return DayTarget{day, static_cast<std::uint64_t>(*revision)};
}

std::expected<contracts::day::Evidence, Refusal> materialize(
    sql::Connection& db, const contracts::PreparedEffect& prepared,
    const contracts::day::Effect& effect, const contracts::EvidenceId& evidence_id,
    contracts::Timestamp now) {
  // The effect arrives twice: the day and task to read are taken from `effect`, while
  // apply_prepared_effect works from `prepared`. They must be equal, or the change would be
  // applied to a day read for another effect.
  const auto* own = prepared.effect.as<contracts::day::Effect>();
  if (own == nullptr || *own != effect) return refuse(OperationErrorCode::EffectMismatch);

  auto target = target_day_and_revision(db, effect);
  if (!target) return refuse(target.error());
  // Every day effect addresses one task: the day is read with that task
  // alone, which is all the effect's checks and its evidence look at.
  const contracts::TaskId task_id = std::visit([](const auto& e) { return e.task_id; }, effect.v);
  // Only a change received from a paired device may address a removed task.
  auto received = store::sync::applies_received_change(db, prepared.operation_id);
  if (!received) return refuse(received.error());
  auto projection = read_day_with_task_v4(db, target->day_id, task_id,
                                          *received ? RemovedTask::Included : RemovedTask::Left);
  if (!projection) return refuse(projection.error());
  // The revision was read once on its own and once with the day. If they differ, the evidence
  // would rest on another state than the one the writes are guarded by.
  if (projection->revision != target->revision) return refuse(OperationErrorCode::VersionConflict);

  auto day = tasks::day::Day::from_projection(std::move(*projection));
  if (!day) return std::unexpected(Refusal{types::operation_error(day.error())});
  auto evidence = day->apply_prepared_effect(prepared, evidence_id, now);
  if (!evidence) return std::unexpected(Refusal{evidence.error()});

  // The evidence is returned only once every row is written. Passing the revision read above makes
  // the writer refuse if the day's row has moved since.
  TRY(persist_immutable_version(db, prepared, *evidence, target->revision));
  return std::move(*evidence);
}

std::expected<void, Refusal> persist_immutable_version(sql::Connection& db,
                                                       const contracts::PreparedEffect& prepared,
                                                       const contracts::day::Evidence& evidence,
                                                       std::uint64_t expected_day_revision) {
  const TaskProjection* after = nullptr;
  const TaskProjection* before = nullptr;
  std::uint64_t day_revision = 0;
  if (const auto* created = std::get_if<contracts::day::TaskCreatedV4Evidence>(&evidence.v)) {
    // A creation replaces nothing; a "before" on it is not this writer's.
    if (created->before) return refuse(OperationErrorCode::EvidenceMismatch);
    after = &created->after;
    day_revision = created->day_revision;
  } else if (std::holds_alternative<contracts::day::LegacyTaskCreatedEvidence>(evidence.v)) {
    return refuse(OperationErrorCode::EvidenceMismatch);
  } else {
    // Any other kind of evidence leaves day_revision at 0, which the next test refuses, so `after`
    // is set wherever it is read below.
    std::visit(
        [&](const auto& e) {
          if constexpr (std::is_same_v<std::decay_t<decltype(e)>,
                                       contracts::day::TaskMutationEvidence>) {
            after = &e.after;
            before = &e.before;
            day_revision = e.day_revision;
          }
        },
        evidence.v);
  }

  // The maximum is tested first because adding 1 to it would wrap to 0. Otherwise the day must
  // move by exactly one: from 4, only 5 is accepted.
  if (expected_day_revision == std::numeric_limits<std::uint64_t>::max() ||
      day_revision != expected_day_revision + 1) {
    return refuse(OperationErrorCode::EvidenceMismatch);
  }
  // Tested before the first write, since 9223372036854775808 would turn negative in sql_integer.
  // The expected day revision needs no test of its own, being one less than day_revision.
  if (after->task_revision > kMaxSqlInteger || day_revision > kMaxSqlInteger ||
      (before != nullptr && before->task_revision > kMaxSqlInteger)) {
    return refuse(OperationErrorCode::VersionExhausted);
  }

  const std::string task_id = after->task_id.to_string();
  const std::string day_id = day_column_text(after->day_id);
  // This one text goes into both task_versions and tasks; verify_task_version_graph compares the
  // two columns as stored, so they must not be serialized differently.
  const std::string projection_json = json::to_json(*after);
  const std::string created_at = time_column_text(after->created_at);

  TRY(write(db,
            "INSERT INTO task_versions (task_id, task_revision, operation_id, day_id, "
            "day_revision, created_at, updated_at, projection_json) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
            task_id, sql_integer(after->task_revision), prepared.operation_id.to_string(), day_id,
            sql_integer(day_revision), created_at, time_column_text(after->updated_at),
            projection_json));

  if (before != nullptr) {
    // The pointer moves only from the revision the evidence replaced. Going from 2 to 3, a pointer
    // already at 3 matches no row, and the zero count becomes a conflict.
    if (TRY(write(db,
                  "UPDATE task_current SET task_revision = ?2 "
                  "WHERE task_id = ?1 AND task_revision = ?3",
                  task_id, sql_integer(after->task_revision),
                  sql_integer(before->task_revision))) != 1) {
      return refuse(OperationErrorCode::VersionConflict);
    }
    // Only the projection changes: operation_id, day_id and created_at keep their values from the
    // creation. verify_task_version_graph expects the row's day to equal that of the current
    // version.
    if (TRY(write(db, "UPDATE tasks SET projection_json = ?2 WHERE task_id = ?1", task_id,
                  projection_json)) != 1) {
      return refuse(OperationErrorCode::EntityNotFound);
    }
  } else {
    TRY(write(db, "INSERT INTO task_current (task_id, task_revision) VALUES (?1, ?2)", task_id,
              sql_integer(after->task_revision)));
    TRY(write(db,
              "INSERT INTO tasks (task_id, operation_id, day_id, created_at, projection_json) "
              "VALUES (?1, ?2, ?3, ?4, ?5)",
              task_id, prepared.operation_id.to_string(), day_id, created_at, projection_json));
  }

  // A day row at revision 0 (no mutation yet) is taken over by the first
  // one; a row at any other revision is left alone and the write refused.
  const std::int64_t day_changed =
      expected_day_revision != 0
          ? TRY(write(
                db, "UPDATE day_projections SET revision = ?2 WHERE day_id = ?1 AND revision = ?3",
                day_id, sql_integer(day_revision), sql_integer(expected_day_revision)))
          : TRY(write(db,
                      "INSERT INTO day_projections (day_id, revision) VALUES (?1, ?2) "
                      "ON CONFLICT (day_id) DO UPDATE SET revision = excluded.revision "
                      "WHERE day_projections.revision = 0",
                      day_id, sql_integer(day_revision)));
  // With expected revision 0, a missing row is inserted at 1 and a row at 0 is raised to 1, each
  // counting one row. A row already at 2 fails the WHERE clause, counts zero and is refused.
  if (day_changed != 1) return refuse(OperationErrorCode::VersionConflict);
  return {};
}

// Matches the evidence to the effect first, then the stored version to the evidence, so the proof
// is made only from evidence that both agree with. Evidence that yields no proof counts as a
// mismatch.
std::expected<DayTaskProof, VerifyError> verify(sql::Connection& db,
                                                const contracts::PreparedEffect& prepared,
                                                const contracts::day::Effect& effect,
                                                const contracts::day::Evidence& evidence) {
  if (!effect.matches_evidence(evidence)) return std::unexpected(VerifyError{VerifyMismatch{}});
  TRY(verify_immutable_operation_version(db, prepared, evidence));
  auto proof = evidence.proof_projection();
  if (!proof) return std::unexpected(VerifyError{VerifyMismatch{}});
  // Copied out before the proof is moved into the result.
  contracts::TaskId task_id = proof->task.task_id;
  return DayTaskProof{std::move(*proof), std::move(task_id)};
}

}  // namespace kova::task_storage::day_materialize
