// Day-task operations that no typed request started: a prepared day intent
// run for another node feature (a phone action, the overdue roll-forward,
// the context job), and the rule that proposes new due times for overdue
// tasks.
//
//   auto done = day::dispatch_day_intent(store, contracts::day::Intent{set_due}, day);
//   if (done) show(done->day, done->status);
//
//   for (const TaskProjection& task : tasks)
//     if (auto item = day::roll_forward_due(task, now, offset, today)) propose(*item);
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "kova/contracts/day.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/timestamp.h"
#include "kova/node_host/system_runtime.h"
#include "kova/store/sqlite_store.h"

namespace kova::node_host {
enum class JobError : std::uint8_t;  // create_task.h
}

namespace kova::node_host::day {

// What a dispatched day intent left behind.
struct DayDispatch {
  contracts::day::DayProjection day;            // the day as read after the operation
  contracts::OperationStatusProjection status;  // the operation's status
  bool replayed = false;                        // answered from the journal
  friend bool operator==(const DayDispatch&, const DayDispatch&) = default;
};

// Runs a day intent that sets a task's state, sets or clears its due time,
// deletes it or fires its due time (any other intent is Refused and touches
// nothing), planned for `day` and the intent's task. The operation and plan
// ids derive from the intent id; an intent the journal holds already is
// planned at its stored time, so dispatching it again is answered from the
// journal (replayed). Errors: the engine's, as `job_error` maps them; a
// failed journal read, a status missing after the dispatch or a failed day
// read is Storage.
[[nodiscard]] std::expected<DayDispatch, JobError> dispatch_day_intent(
    const store::SqliteStore& store, const contracts::day::Intent& intent, contracts::CivilDate day,
    SystemRuntime::Clock clock = &SystemRuntime::system_now);

// A proposed new due time for an overdue task.
struct RollForwardItem {
  contracts::TaskId task_id;
  std::uint64_t task_revision = 0;
  contracts::Timestamp new_due_at;
  contracts::CivilDate day;  // the task's day, unchanged
  friend bool operator==(const RollForwardItem&, const RollForwardItem&) = default;
};

// The new due time of an open task whose due time has come (now >= due):
// today (local) at the due time's local time of day under the current
// offset, when that is still ahead; else an hour from now. None for a task
// without a due time, due later than now, completed or removed.
[[nodiscard]] std::optional<RollForwardItem> roll_forward_due(
    const contracts::day::TaskProjection& task, contracts::Timestamp now,
    std::int32_t offset_seconds, contracts::CivilDate today);

}  // namespace kova::node_host::day
