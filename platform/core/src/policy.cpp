#include "kova/core/policy.h"

namespace kova::core {

PolicyRoute route_policy(const contracts::Plan& plan,
                         const std::optional<ConfirmationWindow>& window,
                         const PolicyEvaluator& evaluate) {
  const PolicyEvaluation evaluation = evaluate(plan);
  if (!evaluation) return {RouteRefused{evaluation.error()}};
  const PolicyDecision& decision = *evaluation;

  if (decision.confirmation == contracts::ConfirmationRequirement::NotRequired) return {RunNow{}};
  // A confirmation that could never be given is refused rather than stored.
  if (!window || !(window->requested_at < window->expires_at)) {
    return {RouteRefused{types::CoreError::plan_invariant()}};
  }
  return {AwaitConfirmation{contracts::ConfirmationDescriptor{
      .confirmation_id = window->confirmation_id,
      .operation_id = plan.operation_id(),
      .plan_id = plan.plan_id(),
      .capability = plan.capability(),
      .risk = decision.risk,
      .requested_at = window->requested_at,
      .expires_at = window->expires_at,
  }}};
}

}  // namespace kova::core
