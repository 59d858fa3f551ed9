// Policy of project plans: a plan runs only as "localReversible" without
// confirmation, and only when its own fields hold together (its capability,
// the identifiers taken from its intent, the portfolio versions, an
// export's path formed again from the plan).
//
//   auto decision = projects::evaluate_policy(plan);   // PolicyDecision or PolicyDenied
#pragma once

#include "kova/contracts/envelope.h"
#include "kova/contracts/projects.h"
#include "kova/core/policy.h"

namespace kova::projects {

[[nodiscard]] core::PolicyEvaluation evaluate_policy(const contracts::projects::Plan& plan);

// evaluate_policy for a project plan, PolicyDenied for any other.
[[nodiscard]] core::PolicyEvaluation judge(const contracts::Plan& plan);

}  // namespace kova::projects
