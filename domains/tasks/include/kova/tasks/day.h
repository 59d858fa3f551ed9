// Day: one calendar day of tasks in memory, and the only place where the
// rules of a day-task mutation live.
//
// The task store reads the day's revision and its current, not removed tasks,
// builds a Day from them, applies the operation's prepared effect once and
// stores the evidence it returns as the task's next version:
//
//   Day day = TRY(Day::from_projection(std::move(projection)));   // CoreError
//   day::Evidence evidence = TRY(day.apply_prepared_effect(prepared, evidence_id, now));
//
// A removed task is in the list only when the store gives it (it does so
// for an operation that applies a change received from a paired device):
// it changes only by an edit, which keeps it removed, and a creation over it
// is entityAlreadyExists.
//
// Invariants: every task belongs to the day; no two tasks share an
// identifier; the revision counts the day's successful mutations. A
// refusal is a value (OperationError, never recoverable) and leaves the Day
// exactly as it was. Nothing here reads storage or the clock.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/contracts/error.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/timestamp.h"
#include "kova/types/core_error.h"

namespace kova::tasks::day {

class Day {
 public:
  // The day of a stored projection, its tasks taken over without copying.
  // The first task (in list order) of another day gives DayMismatch, the
  // first repeated task identifier EntityAlreadyExists, whichever comes first.
  [[nodiscard]] static std::expected<Day, types::CoreError> from_projection(
      contracts::day::DayProjection projection);

  // Applies the day-task effect that `prepared` holds, observed at
  // `observed_at`, and returns the evidence of it (identifier
  // `evidence_id`, the prepared effect's operation and effect identifiers,
  // the new day revision). On success the task list holds the new or
  // changed task and the revision is one higher; on failure nothing changed.
  // Codes: effectMismatch, dayMismatch, entityNotFound, versionConflict,
  // entityAlreadyExists, invalidStateTransition, versionExhausted.
  [[nodiscard]] std::expected<contracts::day::Evidence, contracts::OperationError>
  apply_prepared_effect(const contracts::PreparedEffect& prepared,
                        const contracts::EvidenceId& evidence_id, contracts::Timestamp observed_at);

  [[nodiscard]] contracts::CivilDate day_id() const noexcept { return day_id_; }
  [[nodiscard]] std::uint64_t revision() const noexcept { return revision_; }
  // In the stored order, new tasks at the end; a task deleted through this
  // Day stays in the list with its removedAt.
  [[nodiscard]] const std::vector<contracts::day::TaskProjection>& tasks() const noexcept {
    return tasks_;
  }

 private:
  Day(contracts::CivilDate day_id, std::uint64_t revision,
      std::vector<contracts::day::TaskProjection> tasks) noexcept
      : day_id_(day_id), revision_(revision), tasks_(std::move(tasks)) {}

  contracts::CivilDate day_id_;
  std::uint64_t revision_ = 0;
  std::vector<contracts::day::TaskProjection> tasks_;
};

}  // namespace kova::tasks::day
