#include "kova/calendar/planning.h"

#include <variant>

#include "kova/base/overloaded.h"
#include "kova/calendar/validation.h"
#include "kova/core/planner.h"

namespace kova::calendar::planning {

namespace c = contracts;
namespace cal = contracts::calendar;

std::expected<cal::Plan, c::OperationError> plan(const cal::Intent& intent,
                                                 const core::PlanningContext& context) {
  if (const auto* remove = std::get_if<cal::RemoveEventIntent>(&intent.v)) {
    return cal::Plan{cal::RemoveEventPlan{.operation_id = context.operation_id,
                                          .plan_id = context.plan_id,
                                          .intent_id = remove->intent_id,
                                          .capability = c::Capability::CalendarEventRemove,
                                          .uid = remove->uid,
                                          .occurrence = remove->occurrence,
                                          .span = remove->span,
                                          .risk = c::RiskClass::ExternalIrreversible,
                                          .confirmation = c::ConfirmationRequirement::Required,
                                          .planned_at = context.planned_at}};
  }
  const auto& save = std::get<cal::SaveEventIntent>(intent.v);
  if (save.event.read_only || !validation::validate_event(save.event)) {
    return std::unexpected(c::OperationError{c::OperationErrorCode::EntityNotFound, false});
  }
  return cal::Plan{cal::SaveEventPlan{.operation_id = context.operation_id,
                                      .plan_id = context.plan_id,
                                      .intent_id = save.intent_id,
                                      .capability = c::Capability::CalendarEventSave,
                                      .event = save.event,
                                      .span = save.span,
                                      .risk = c::RiskClass::ExternalReversible,
                                      .confirmation = c::ConfirmationRequirement::Required,
                                      .planned_at = context.planned_at}};
}

cal::Effect effect_for_plan(const cal::Plan& plan) {
  return std::visit(
      base::Overloaded{
          [](const cal::SaveEventPlan& save) {
            return cal::Effect{cal::SaveEventEffect{.event = save.event, .span = save.span}};
          },
          [](const cal::RemoveEventPlan& remove) {
            return cal::Effect{cal::RemoveEventEffect{
                .uid = remove.uid, .occurrence = remove.occurrence, .span = remove.span}};
          }},
      plan.v);
}

std::expected<c::Plan, types::CoreError> plan_calendar_intent(
    const c::Intent& intent, const core::PlanningContext& context) {
  const auto* calendar_intent = intent.as<cal::Intent>();
  if (calendar_intent == nullptr || context.domain != c::ContractDomain::Calendar) {
    return std::unexpected(types::CoreError::plan_invariant());
  }
  auto planned = plan(*calendar_intent, context);
  if (!planned) return std::unexpected(types::CoreError::operation(planned.error().code));
  return c::Plan{std::move(*planned)};
}

c::Effect calendar_effect(const c::Plan& plan) {
  if (const auto* calendar_plan = plan.as<cal::Plan>()) {
    return c::Effect{effect_for_plan(*calendar_plan)};
  }
  return core::derived_effect(plan);
}

}  // namespace kova::calendar::planning
