#include "kova/phone/planning.h"

#include "kova/core/planner.h"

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

namespace {

// The core derives every domain's effect from its plan; the phone's too.
template <class Effect, class Plan>
Effect phone_effect_of(const Plan& plan) {
  const c::Effect derived = core::derived_effect(c::Plan{cp::Plan{plan}});
  return std::get<Effect>(derived.as<cp::Effect>()->v);
}

}  // namespace

cp::PhoneStoreWriteEffect effect_for_plan(const cp::PhoneStoreWritePlan& plan) {
  return phone_effect_of<cp::PhoneStoreWriteEffect>(plan);
}

cp::PhoneCallPlaceEffect effect_for_place_call(const cp::PhoneCallPlacePlan& plan) {
  return phone_effect_of<cp::PhoneCallPlaceEffect>(plan);
}

}  // namespace kova::phone::planning
