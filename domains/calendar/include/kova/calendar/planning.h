// Planning of the calendar domain: the entry through which the core plans
// every calendar intent and derives its effect. The effect is carried out
// in the system calendar by the node's calendar integration.
//
//   auto plan = TRY(calendar::planning::plan(intent, context));   // or entityNotFound
//   cal::Effect effect = calendar::planning::effect_for_plan(plan);
//
// Nothing here reads storage or the clock.
#pragma once

#include <expected>

#include "kova/contracts/calendar.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/error.h"
#include "kova/core/planning_context.h"
#include "kova/types/core_error.h"

namespace kova::calendar::planning {

// The plan of the intent, with the identifiers and the time of `context`
// and the catalogue's capability, risk and confirmation. A removal is never
// refused; a save whose event does not pass validation or is read-only is
// refused as entityNotFound (not recoverable).
[[nodiscard]] std::expected<contracts::calendar::Plan, contracts::OperationError> plan(
    const contracts::calendar::Intent& intent, const core::PlanningContext& context);

// The effect of the plan's kind with the plan's fields. Never fails.
[[nodiscard]] contracts::calendar::Effect effect_for_plan(const contracts::calendar::Plan& plan);

// The planner the core calls for every calendar intent (through the
// calendar module, module.h); the refusal above is reported under its own
// code.
[[nodiscard]] std::expected<contracts::Plan, types::CoreError> plan_calendar_intent(
    const contracts::Intent& intent, const core::PlanningContext& context);
// The effect builder the core calls for every calendar plan.
[[nodiscard]] contracts::Effect calendar_effect(const contracts::Plan& plan);

}  // namespace kova::calendar::planning
