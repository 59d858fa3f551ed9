// Day-task planning: the pure steps that turn a day-task intent into a plan
// and a plan into the effect it executes, the choice of the tasks whose due
// time has come, and the entry through which the core planner reaches them.
//
//   PlanningTarget target{.task_id = new_task, .day_id = tomorrow};
//   PlanIdentity identity{.operation_id = op, .plan_id = plan_id, .planned_at = now};
//   day::Plan plan = TRY(tasks::day::plan(std::move(intent), target, identity));
//   day::Effect effect = tasks::day::effect_for_plan(plan);
//
// Every identifier and time comes from the caller; nothing here reads
// storage or the clock. A creation intent takes its task and day from the
// target; every other intent must address the target's task and day.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/core/planning_context.h"
#include "kova/types/core_error.h"

namespace kova::tasks::day {

// The task and day the caller assigns to an operation: for a creation the
// new task's identifier and its day, otherwise the task the intent addresses.
struct PlanningTarget {
  contracts::TaskId task_id;
  contracts::CivilDate day_id;
  friend bool operator==(const PlanningTarget&, const PlanningTarget&) = default;
};

// The plan's identity, made by the engine's runtime.
struct PlanIdentity {
  contracts::Uuid operation_id;
  contracts::Uuid plan_id;
  contracts::Timestamp planned_at;
  friend bool operator==(const PlanIdentity&, const PlanIdentity&) = default;
};

// The plan of the intent's variant, with the catalogue's capability, risk
// class "localReversible" and confirmation "notRequired". A non-creating
// intent whose task or day differs from the target is PlanInvariant.
[[nodiscard]] std::expected<contracts::day::Plan, types::CoreError> plan(
    contracts::day::Intent intent, const PlanningTarget& target, const PlanIdentity& identity);

// The effect of the plan's variant, holding the plan's task, day and own
// fields. Never fails.
[[nodiscard]] contracts::day::Effect effect_for_plan(const contracts::day::Plan& plan);

// The tasks to fire at `now`, in input order: open, not fired yet, with a
// due time no later than `now` (equal is due). Removal is not looked at: the
// caller passes current, not removed tasks.
[[nodiscard]] std::vector<const contracts::day::TaskProjection*> due_tasks(
    std::span<const contracts::day::TaskProjection> tasks, contracts::Timestamp now);

// A timer: a task titled core::kTimerTitle. A timer is done once it has
// rung, so its ringing closes it.
[[nodiscard]] bool is_timer(const contracts::day::TaskProjection& task);

// Whether a reminder of the due time `due_at` is still to be told: the task
// fired at that due time and is open, or is a timer, closed by its ringing.
[[nodiscard]] bool reminder_still_due(const contracts::day::TaskProjection& task,
                                      contracts::Timestamp due_at);

// The core planning context that carries `target` and `identity` to the
// day planner (plan_day_intent, which the tasks module brings), and the
// target it carries. A day context with a nil task (the default one)
// carries no target, and the day planner refuses it with PlanInvariant.
[[nodiscard]] core::PlanningContext planning_context(const PlanningTarget& target,
                                                     const PlanIdentity& identity);
[[nodiscard]] std::optional<PlanningTarget> target_of(const core::PlanningContext& context);

// The planner the core calls for every day intent: a day intent with a
// context that carries a target is planned, anything else is PlanInvariant.
[[nodiscard]] std::expected<contracts::Plan, types::CoreError> plan_day_intent(
    const contracts::Intent& intent, const core::PlanningContext& context);
// The effect builder the core calls for every day plan.
[[nodiscard]] contracts::Effect day_effect(const contracts::Plan& plan);

}  // namespace kova::tasks::day
