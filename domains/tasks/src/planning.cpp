#include "kova/tasks/planning.h"

#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>

#include "kova/base/try.h"
#include "kova/contracts/envelope.h"
#include "kova/core/planner.h"
#include "kova/core/spoken_report.h"

namespace kova::tasks::day {
namespace {

namespace c = kova::contracts;
namespace cd = kova::contracts::day;
using types::CoreError;

constexpr c::RiskClass kRisk = c::RiskClass::LocalReversible;
constexpr c::ConfirmationRequirement kConfirmation = c::ConfirmationRequirement::NotRequired;

std::unexpected<CoreError> invariant() {
  return std::unexpected(CoreError::plan_invariant());
}

class Planner {
 public:
  Planner(const PlanningTarget& target, const PlanIdentity& identity)
      : target_(target), identity_(identity) {}

  std::expected<cd::Plan, CoreError> operator()(cd::CreateTaskIntent&& i) const {
    return cd::Plan{cd::CreateTaskPlan{.operation_id = identity_.operation_id,
                                       .plan_id = identity_.plan_id,
                                       .intent_id = i.intent_id,
                                       .capability = c::Capability::DayTaskCreate,
                                       .task_id = target_.task_id,
                                       .day_id = target_.day_id,
                                       .title = std::move(i.title),
                                       .due_at = i.due_at,
                                       .recurrence = i.recurrence,
                                       .project_id = i.project_id,
                                       .risk = kRisk,
                                       .confirmation = kConfirmation,
                                       .planned_at = identity_.planned_at}};
  }

  std::expected<cd::Plan, CoreError> operator()(cd::SetTaskStateIntent&& i) const {
    if (!addresses_target(i)) return invariant();
    return cd::Plan{cd::SetTaskStatePlan{.operation_id = identity_.operation_id,
                                         .plan_id = identity_.plan_id,
                                         .intent_id = i.intent_id,
                                         .capability = c::Capability::DayTaskStateSet,
                                         .task_id = i.task_id,
                                         .day_id = i.day_id,
                                         .expected_task_revision = i.expected_task_revision,
                                         .state = i.state,
                                         .risk = kRisk,
                                         .confirmation = kConfirmation,
                                         .planned_at = identity_.planned_at}};
  }

  std::expected<cd::Plan, CoreError> operator()(cd::SetTaskDueIntent&& i) const {
    if (!addresses_target(i)) return invariant();
    return cd::Plan{cd::SetTaskDuePlan{.operation_id = identity_.operation_id,
                                       .plan_id = identity_.plan_id,
                                       .intent_id = i.intent_id,
                                       .capability = c::Capability::DayTaskDueSet,
                                       .task_id = i.task_id,
                                       .day_id = i.day_id,
                                       .expected_task_revision = i.expected_task_revision,
                                       .due_at = i.due_at,
                                       .risk = kRisk,
                                       .confirmation = kConfirmation,
                                       .planned_at = identity_.planned_at}};
  }

  std::expected<cd::Plan, CoreError> operator()(cd::DeleteTaskIntent&& i) const {
    if (!addresses_target(i)) return invariant();
    return cd::Plan{cd::DeleteTaskPlan{.operation_id = identity_.operation_id,
                                       .plan_id = identity_.plan_id,
                                       .intent_id = i.intent_id,
                                       .capability = c::Capability::DayTaskDelete,
                                       .task_id = i.task_id,
                                       .day_id = i.day_id,
                                       .expected_task_revision = i.expected_task_revision,
                                       .risk = kRisk,
                                       .confirmation = kConfirmation,
                                       .planned_at = identity_.planned_at}};
  }

  std::expected<cd::Plan, CoreError> operator()(cd::EditTaskIntent&& i) const {
    if (!addresses_target(i)) return invariant();
    return cd::Plan{cd::EditTaskPlan{.operation_id = identity_.operation_id,
                                     .plan_id = identity_.plan_id,
                                     .intent_id = i.intent_id,
                                     .capability = c::Capability::DayTaskEdit,
                                     .task_id = i.task_id,
                                     .day_id = i.day_id,
                                     .expected_task_revision = i.expected_task_revision,
                                     .title = std::move(i.title),
                                     .due_at = i.due_at,
                                     .state = i.state,
                                     .recurrence = i.recurrence,
                                     .project_id = i.project_id,
                                     .risk = kRisk,
                                     .confirmation = kConfirmation,
                                     .planned_at = identity_.planned_at}};
  }

  std::expected<cd::Plan, CoreError> operator()(cd::FireTaskDueIntent&& i) const {
    if (!addresses_target(i)) return invariant();
    return cd::Plan{cd::FireTaskDuePlan{.operation_id = identity_.operation_id,
                                        .plan_id = identity_.plan_id,
                                        .intent_id = i.intent_id,
                                        .capability = c::Capability::DayTaskDueFire,
                                        .task_id = i.task_id,
                                        .day_id = i.day_id,
                                        .expected_task_revision = i.expected_task_revision,
                                        .due_at = i.due_at,
                                        .risk = kRisk,
                                        .confirmation = kConfirmation,
                                        .planned_at = identity_.planned_at}};
  }

 private:
  template <class Intent>
  [[nodiscard]] bool addresses_target(const Intent& i) const {
    return i.task_id == target_.task_id && i.day_id == target_.day_id;
  }

  const PlanningTarget& target_;
  const PlanIdentity& identity_;
};

}  // namespace

std::expected<c::Plan, CoreError> plan_day_intent(const c::Intent& intent,
                                                  const core::PlanningContext& context) {
  const auto* day_intent = intent.as<cd::Intent>();
  const std::optional<PlanningTarget> target = target_of(context);
  if (day_intent == nullptr || !target) return invariant();
  const PlanIdentity identity{.operation_id = context.operation_id,
                              .plan_id = context.plan_id,
                              .planned_at = context.planned_at};
  return c::Plan{TRY(plan(*day_intent, *target, identity))};
}

c::Effect day_effect(const c::Plan& plan) {
  // A day plan's effect is the core's derivation (effect_for_plan below),
  // made from the plan in place rather than from a copy of it.
  return core::derived_effect(plan);
}

std::expected<cd::Plan, CoreError> plan(cd::Intent intent, const PlanningTarget& target,
                                        const PlanIdentity& identity) {
  return std::visit(Planner(target, identity), std::move(intent.v));
}

cd::Effect effect_for_plan(const cd::Plan& plan) {
  // A day effect holds exactly the plan's task, day and own fields, which is
  // the core's derivation of an effect from its plan.
  return *core::derived_effect(c::Plan{plan}).as<cd::Effect>();
}

std::vector<const cd::TaskProjection*> due_tasks(std::span<const cd::TaskProjection> tasks,
                                                 c::Timestamp now) {
  std::vector<const cd::TaskProjection*> due;
  for (const cd::TaskProjection& task : tasks) {
    if (task.state == cd::TaskState::Open && !task.due_fired_at && task.due_at &&
        *task.due_at <= now) {
      due.push_back(&task);
    }
  }
  return due;
}

bool is_timer(const cd::TaskProjection& task) {
  return task.title.str() == core::kTimerTitle;
}

bool reminder_still_due(const cd::TaskProjection& task, c::Timestamp due_at) {
  if (task.due_at != due_at || !task.due_fired_at) return false;
  return task.state == cd::TaskState::Open || is_timer(task);
}

core::PlanningContext planning_context(const PlanningTarget& target, const PlanIdentity& identity) {
  return core::PlanningContext{
      .domain = core::DayContext{.task_id = target.task_id, .day_id = target.day_id},
      .operation_id = identity.operation_id,
      .plan_id = identity.plan_id,
      .planned_at = identity.planned_at};
}

std::optional<PlanningTarget> target_of(const core::PlanningContext& context) {
  const auto* day = std::get_if<core::DayContext>(&context.domain.v);
  if (day == nullptr || day->task_id.uuid().is_nil()) return std::nullopt;
  return PlanningTarget{.task_id = day->task_id, .day_id = day->day_id};
}

}  // namespace kova::tasks::day
