// Policy of day-task plans: a plan runs only when it records its variant's
// capability, the risk class "localReversible" and the confirmation rule
// "notRequired"; nothing else (title, times, day) changes the decision.
//
//   auto decision = tasks::evaluate_policy(plan);   // PolicyDecision or PolicyDenied
#pragma once

#include "kova/contracts/day.h"
#include "kova/core/policy.h"

namespace kova::tasks {

// {"localReversible", "notRequired"} for a plan that records exactly its
// variant's fixed values; PolicyDenied otherwise.
[[nodiscard]] core::PolicyEvaluation evaluate_policy(const contracts::day::Plan& plan);

// The policy the core calls for every day plan: evaluate_policy for a day
// plan, PolicyDenied for any other.
[[nodiscard]] core::PolicyEvaluation judge(const contracts::Plan& plan);

}  // namespace kova::tasks
