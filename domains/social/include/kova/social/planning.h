// The social domain's share of the operation road: the plan of each of the
// four social intents, the policy that re-checks a plan against the
// capability catalogue, and the effect of a plan.
//
//   auto plan = planning::plan(std::move(intent), context);     // cs::Plan or PlanInvariant
//   auto decision = planning::evaluate_policy(*plan);           // "required" confirmation
//   cs::Effect effect = planning::effect(*plan);
#pragma once

#include <expected>

#include "kova/contracts/social.h"
#include "kova/core/planning_context.h"
#include "kova/core/policy.h"
#include "kova/types/core_error.h"

namespace kova::social::planning {

namespace cs = kova::contracts::social;

// The longest a scheduled publication may lie ahead of planning, exactly.
inline constexpr std::int64_t kHorizonSeconds = 2'592'000;

// The plan of the intent's kind, or the planning refusal (PlanInvariant): a
// nil identifier or a planning time off the millisecond, a schedule whose
// start lies before the planning time or more than 30 days after it, a
// payload the capability refuses.
[[nodiscard]] std::expected<cs::Plan, types::CoreError> plan(cs::Intent intent,
                                                             const core::PlanningContext& context);

// Allowed with the plan's risk class and confirmation when its capability,
// risk class and confirmation are the catalogue's for its kind and its
// payload passes the capability's check; else PolicyDenied.
[[nodiscard]] core::PolicyEvaluation evaluate_policy(const cs::Plan& plan);

// The effect of the plan's kind carrying a copy of its payload.
[[nodiscard]] cs::Effect effect(const cs::Plan& plan);

}  // namespace kova::social::planning
