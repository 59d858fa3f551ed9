// Prepared day intents through the engine, and the roll-forward rule.
#include "day.h"

#include <type_traits>
#include <variant>

#include "kova/engine/engine.h"
#include "kova/node_host/create_task.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/host_engine.h"
#include "kova/node_host/local_time.h"
#include "kova/node_host/planning_context.h"
#include "kova/store/schema_fingerprint.h"
#include "kova/task_storage/reads.h"

namespace kova::node_host::day {
namespace {

namespace cd = contracts::day;

// The task an accepted intent names; none for the kinds that are refused.
std::optional<contracts::TaskId> accepted_task(const cd::Intent& intent) {
  // The choice is made at compile time from the member's type, so an intent kind added to the
  // variant lands in the else branch and is refused until it is listed here.
  return std::visit(
      [](const auto& member) -> std::optional<contracts::TaskId> {
        using Member = std::decay_t<decltype(member)>;
        if constexpr (std::is_same_v<Member, cd::SetTaskStateIntent> ||
                      std::is_same_v<Member, cd::SetTaskDueIntent> ||
                      std::is_same_v<Member, cd::DeleteTaskIntent> ||
                      std::is_same_v<Member, cd::FireTaskDueIntent>) {
          return member.task_id;
        } else {
          return std::nullopt;
        }
      },
      intent.v);
}

}  // namespace

// Plans the intent, dispatches the plan, then reads back the operation status and the day's
// projection, all inside one with_host_engine call. The first step that fails ends the job with
// its JobError.
std::expected<DayDispatch, JobError> dispatch_day_intent(const store::SqliteStore& store,
                                                         const cd::Intent& intent,
                                                         contracts::CivilDate day,
                                                         SystemRuntime::Clock clock) {
  const std::optional<contracts::TaskId> task_id = accepted_task(intent);
  // Refused kinds leave before an engine is set up, and the lambda below relies on this check when
  // it dereferences task_id.
  if (!task_id) return std::unexpected(JobError::Refused);
  const contracts::Uuid& intent_id = intent.intent_id();

  store::SqliteStore handle = store;
  const engine::CoreServices& core = host_core::services();
  return with_host_engine(
      handle,
      [&](const engine::OperationEngine& engine) -> std::expected<DayDispatch, JobError> {
        host_effects::PlanningContext context = host_effects::planning_context(
            intent_id, host_effects::canonical_host_now(clock), host_effects::NoBinding{});
        if (!keep_stored_time(engine, context)) return std::unexpected(JobError::Storage);

        auto plan = core.plan(contracts::Intent{intent},
                              context.for_domain(core::DayContext{*task_id, day}));
        // The planner's error is wrapped as an engine error so that planning and dispatch failures
        // go through the same job_error mapping.
        if (!plan) return std::unexpected(job_error(engine::EngineError::core(plan.error())));
        const auto outcome = engine.dispatch_plan(*plan, std::nullopt);
        if (!outcome) return std::unexpected(job_error(outcome.error()));
        // Stays false for an outcome that is not terminal.
        bool replayed = false;
        if (const auto* ended = std::get_if<engine::TerminalOutcome>(&outcome->v)) {
          replayed = ended->replayed;
        }

        // Two layers to check: the lookup itself can fail, or it can succeed and find no operation
        // for this intent, which is reported as Storage.
        auto status = engine.operation_status(engine::ByIntent{intent_id});
        if (!status) return std::unexpected(job_error(status.error()));
        if (!*status) return std::unexpected(JobError::Storage);

        // Read after the dispatch, so the projection returned is not one taken before the plan
        // ran. The schema check and the read share one connection, and the check picks the
        // matching reader.
        auto projection = store.with_connection(
            [&](sql::Connection& db) -> std::expected<cd::DayProjection, sql::StoreFailure> {
              auto versioned = store::task_schema_is_v4(db);
              if (!versioned) return std::unexpected(versioned.error());
              return *versioned ? task_storage::read_day_projection_v4(db, day)
                                : task_storage::read_day_projection(db, day);
            });
        if (!projection) return std::unexpected(JobError::Storage);
        return DayDispatch{
            .day = std::move(*projection), .status = std::move(**status), .replayed = replayed};
      },
      clock);
}

// Gives a new due time to an open, unremoved task whose due time has been reached, and none
// otherwise. With 09:00 due yesterday, a run at 08:00 today gives 09:00 today, and a run at 10:00
// gives 11:00.
std::optional<RollForwardItem> roll_forward_due(const cd::TaskProjection& task,
                                                contracts::Timestamp now,
                                                std::int32_t offset_seconds,
                                                contracts::CivilDate today) {
  if (!task.due_at || task.state != cd::TaskState::Open || task.removed_at) return std::nullopt;
  const contracts::Timestamp due = *task.due_at;
  // A task due exactly now does roll forward.
  if (due > now) return std::nullopt;
  // The time of day the task was due at, read with today's offset.
  const std::optional<contracts::Timestamp> candidate =
      same_time_of_day_on(due, offset_seconds, today, FixedOffset{offset_seconds});
  std::optional<contracts::Timestamp> new_due = candidate;
  // A candidate equal to now is also rejected, so the task does not come due again at once. The
  // extra hour may pass midnight: 23:30 gives 00:30 on the next day.
  if (!candidate || *candidate <= now) {
    new_due = contracts::Timestamp::from_parts(now.seconds() + 3600, now.nanos());
  }
  // A missing candidate has already taken the one-hour branch, so this is empty only when that sum
  // gave no timestamp.
  if (!new_due) return std::nullopt;
  // The day is the task's own day_id, not today, even when the new due time falls on another date.
  return RollForwardItem{.task_id = task.task_id,
                         .task_revision = task.task_revision,
                         .new_due_at = *new_due,
                         .day = task.day_id};
}

}  // namespace kova::node_host::day
