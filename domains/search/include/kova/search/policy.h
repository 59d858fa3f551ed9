// Web policy: a web plan is allowed only with its capability's catalogue
// row (risk class and confirmation) and a payload that planning would
// accept; anything else is refused with the policy refusal code.
//
//   auto decision = search::policy::evaluate_policy(plan);  // PolicyDecision or refusal
#pragma once

#include "kova/contracts/envelope.h"
#include "kova/contracts/web.h"
#include "kova/core/policy.h"

namespace kova::search::policy {

[[nodiscard]] core::PolicyEvaluation evaluate_policy(const contracts::web::Plan& plan);

// The entry the core calls for every web plan.
[[nodiscard]] core::PolicyEvaluation judge(const contracts::Plan& plan);

}  // namespace kova::search::policy
