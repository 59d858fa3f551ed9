#include "kova/phone/planning.h"

namespace kova::phone::planning {

namespace c = contracts;
namespace cp = contracts::phone;

std::expected<cp::Plan, c::OperationError> plan(const cp::Intent& intent,
                                                 const PhonePlanningContext& context,
                                                 const PlanIds& ids) {
  if (const auto* call = std::get_if<cp::PhoneCallPlaceIntent>(&intent.v)) {
    if (std::holds_alternative<CallContext>(context)) {
      return cp::Plan{cp::PhoneCallPlacePlan{.operation_id = ids.operation_id,
                                             .plan_id = ids.plan_id,
                                             .intent_id = call->intent_id,
                                             .capability = c::Capability::PhoneCallPlace,
                                             .target = call->target,
                                             .risk = c::RiskClass::ExternalIrreversible,
                                             .confirmation = c::ConfirmationRequirement::Required,
                                             .planned_at = ids.planned_at,
                                             .mission = call->mission}};
    }
  } else if (const auto* store = std::get_if<StoreWriteContext>(&context)) {
    const auto& write = std::get<cp::PhoneStoreWriteIntent>(intent.v);
    return cp::Plan{cp::PhoneStoreWritePlan{.operation_id = ids.operation_id,
                                            .plan_id = ids.plan_id,
                                            .intent_id = write.intent_id,
                                            .capability = c::Capability::PhoneStoreWrite,
                                            .event_id = store->event_id,
                                            .what = write.what,
                                            .risk = c::RiskClass::ExternalIrreversible,
                                            .confirmation = c::ConfirmationRequirement::Required,
                                            .planned_at = ids.planned_at}};
  }
  return std::unexpected(c::OperationError{c::OperationErrorCode::EntityNotFound, false});
}

cp::PhoneStoreWriteEffect effect_for_plan(const cp::PhoneStoreWritePlan& plan) {
  return {.event_id = plan.event_id, .what = plan.what};
}

cp::PhoneCallPlaceEffect effect_for_place_call(const cp::PhoneCallPlacePlan& plan) {
  return {.target = plan.target, .mission = plan.mission};
}

}  // namespace kova::phone::planning
