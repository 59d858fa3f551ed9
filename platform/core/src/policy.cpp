#include "kova/core/policy.h"

#include <cstddef>
#include <variant>

#include "built_in_domains.h"
#include "kova/contracts/automation_agents.h"
#include "kova/contracts/content.h"
#include "kova/contracts/phone.h"
#include "kova/core/domain_registry.h"
#include "kova/core/planner.h"

namespace kova::core {

namespace c = contracts;
using c::ContractDomain;
using types::CoreError;

namespace {

PolicyEvaluation catalogue_decision(const c::Plan& plan) {
  const c::Capability capability = plan.capability();
  return PolicyDecision{c::risk(capability), c::confirmation(capability)};
}

PolicyEvaluation decide(const c::Plan& plan, bool holds) {
  if (!holds) return std::unexpected(CoreError::policy_denied());
  return catalogue_decision(plan);
}

}  // namespace

namespace built_in {

PolicyEvaluation judge_by_catalogue(const c::Plan& plan) {
  return catalogue_decision(plan);
}

PolicyEvaluation judge_draft(const c::Plan& envelope) {
  namespace aa = c::automation_agents;
  const aa::Plan& plan = *envelope.as<aa::Plan>();
  const aa::DraftKind kind = plan.kind();
  const aa::CreateDraftPlan& draft = std::visit(
      [](const aa::CreateDraftPlan& held) -> const aa::CreateDraftPlan& { return held; }, plan.v);
  return decide(envelope,
                draft.draft.kind() == kind &&
                    draft.draft_id == c::DraftId::from_intent_id(kind, draft.intent_id) &&
                    draft.expected_portfolio_version <= kMaxExpectedPortfolioVersion &&
                    draft.committed_portfolio_version == draft.expected_portfolio_version + 1 &&
                    draft.draft_version == 1);
}

// A call on a mission talks to someone on the user's behalf: only a number
// may be its target, never the intercom.
PolicyEvaluation judge_phone(const c::Plan& envelope) {
  const auto* call = std::get_if<c::phone::PhoneCallPlacePlan>(&envelope.as<c::phone::Plan>()->v);
  return decide(envelope, call == nullptr || !call->mission ||
                              std::holds_alternative<c::phone::NumberTarget>(call->target.v));
}

PolicyEvaluation judge_content(const c::Plan& envelope) {
  return decide(envelope,
                std::get<c::content::PreparePlan>(envelope.as<c::content::Plan>()->v).job.valid());
}

}  // namespace built_in

PolicyEvaluation evaluate_policy(const c::Plan& plan, const DomainRegistry& registry) {
  // The catalogue bounds every rule: the recorded capability must be the one
  // of the plan's kind, the recorded risk class and requirement its values.
  const c::Capability capability = plan.capability();
  const PolicyDecision catalogue{c::risk(capability), c::confirmation(capability)};
  if (derived_effect(plan).capability() != capability || plan.risk() != catalogue.risk ||
      plan.confirmation() != catalogue.confirmation) {
    return std::unexpected(CoreError::policy_denied());
  }

  // Calendar, image, video, phone, content and automation draft plans are
  // judged by the core's own rules; every other domain by its own policy.
  // A domain whose module brings none is judged by the catalogue check above
  // alone.
  DomainPolicy policy = DomainRegistry::not_installed(plan.domain()).policy;
  if (policy == nullptr) policy = registry.module(plan.domain()).policy;
  if (policy == nullptr) return catalogue;
  const PolicyEvaluation own = policy(plan);
  if (!own) return own;
  if (*own != catalogue) return std::unexpected(CoreError::policy_denied());
  return catalogue;
}

PolicyEvaluation evaluate_policy(const c::Plan& plan) {
  return evaluate_policy(plan, domain_registry());
}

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
