// Policy of knowledge-memory plans: a plan runs only when it records its
// kind's capability and the catalogue's risk class and confirmation for
// it; nothing else (content, times, project) is judged.
//
//   auto decision = memory::evaluate_policy(plan);   // PolicyDecision or PolicyDenied
#pragma once

#include "kova/contracts/knowledge_memory.h"
#include "kova/core/policy.h"

namespace kova::memory {

// Allowed with the plan's risk class and confirmation, or PolicyDenied.
[[nodiscard]] core::PolicyEvaluation evaluate_policy(const contracts::knowledge_memory::Plan& plan);

// The policy the core calls for every knowledge-memory plan; PolicyDenied
// for a plan of another domain.
[[nodiscard]] core::PolicyEvaluation judge(const contracts::Plan& plan);

}  // namespace kova::memory
