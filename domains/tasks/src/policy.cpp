#include "kova/tasks/policy.h"

#include <variant>

#include "kova/contracts/envelope.h"

namespace kova::tasks {
namespace {

namespace c = kova::contracts;
namespace cd = kova::contracts::day;

constexpr c::Capability capability_of(const cd::CreateTaskPlan&) {
  return c::Capability::DayTaskCreate;
}
constexpr c::Capability capability_of(const cd::SetTaskStatePlan&) {
  return c::Capability::DayTaskStateSet;
}
constexpr c::Capability capability_of(const cd::SetTaskDuePlan&) {
  return c::Capability::DayTaskDueSet;
}
constexpr c::Capability capability_of(const cd::DeleteTaskPlan&) {
  return c::Capability::DayTaskDelete;
}
constexpr c::Capability capability_of(const cd::EditTaskPlan&) {
  return c::Capability::DayTaskEdit;
}
constexpr c::Capability capability_of(const cd::FireTaskDuePlan&) {
  return c::Capability::DayTaskDueFire;
}

}  // namespace

core::PolicyEvaluation judge(const c::Plan& plan) {
  const auto* day_plan = plan.as<cd::Plan>();
  if (day_plan == nullptr) return std::unexpected(types::CoreError::policy_denied());
  return evaluate_policy(*day_plan);
}

core::PolicyEvaluation evaluate_policy(const cd::Plan& plan) {
  const bool holds = std::visit(
      [](const auto& p) {
        return p.capability == capability_of(p) && p.risk == c::RiskClass::LocalReversible &&
               p.confirmation == c::ConfirmationRequirement::NotRequired;
      },
      plan.v);
  if (!holds) return std::unexpected(types::CoreError::policy_denied());
  return core::PolicyDecision{.risk = c::RiskClass::LocalReversible,
                              .confirmation = c::ConfirmationRequirement::NotRequired};
}

}  // namespace kova::tasks
