#include "kova/core/policy.h"

#include <cstddef>
#include <variant>

#include "kova/contracts/automation_agents.h"
#include "kova/contracts/content.h"
#include "kova/contracts/phone.h"
#include "kova/core/planner.h"

namespace kova::core {

namespace c = contracts;
using c::ContractDomain;
using types::CoreError;

bool PolicyTable::is_built_in(ContractDomain domain) noexcept {
  switch (domain) {
    case ContractDomain::Calendar:
    case ContractDomain::AutomationAgents:
    case ContractDomain::Image:
    case ContractDomain::Video:
    case ContractDomain::Phone:
    case ContractDomain::Content:
      return true;
    default:
      return false;
  }
}

bool PolicyTable::install(ContractDomain domain, DomainPolicy domain_policy) noexcept {
  if (is_built_in(domain)) return false;
  policies_[static_cast<std::size_t>(domain)].store(domain_policy, std::memory_order_release);
  return true;
}

DomainPolicy PolicyTable::policy(ContractDomain domain) const noexcept {
  return policies_[static_cast<std::size_t>(domain)].load(std::memory_order_acquire);
}

PolicyTable& installed_policies() noexcept {
  static PolicyTable table;
  return table;
}

namespace {

bool draft_holds(const c::automation_agents::Plan& plan) {
  namespace aa = c::automation_agents;
  const aa::DraftKind kind = plan.kind();
  const aa::CreateDraftPlan& draft = std::visit(
      [](const aa::CreateDraftPlan& held) -> const aa::CreateDraftPlan& { return held; }, plan.v);
  return draft.draft.kind() == kind &&
         draft.draft_id == aa::draft_id_from_intent_id(kind, draft.intent_id) &&
         draft.expected_portfolio_version <= kMaxExpectedPortfolioVersion &&
         draft.committed_portfolio_version == draft.expected_portfolio_version + 1 &&
         draft.draft_version == 1;
}

// A call on a mission talks to someone on the user's behalf: only a number
// may be its target, never the intercom.
bool phone_holds(const c::phone::Plan& plan) {
  const auto* call = std::get_if<c::phone::PhoneCallPlacePlan>(&plan.value);
  return call == nullptr || !call->mission ||
         std::holds_alternative<c::phone::NumberTarget>(call->target.value);
}

bool content_holds(const c::content::Plan& plan) {
  return std::get<c::content::PreparePlan>(plan.value).job.valid();
}

}  // namespace

PolicyEvaluation evaluate_policy(const c::Plan& plan, const PolicyTable& table) {
  // The catalogue bounds every rule: the recorded capability must be the one
  // of the plan's kind, the recorded risk class and requirement its values.
  const c::Capability capability = plan.capability();
  const PolicyDecision catalogue{c::risk(capability), c::confirmation(capability)};
  if (derived_effect(plan).capability() != capability || plan.risk() != catalogue.risk ||
      plan.confirmation() != catalogue.confirmation) {
    return std::unexpected(CoreError::policy_denied());
  }

  bool holds = true;
  switch (plan.domain()) {
    case ContractDomain::Calendar:
    case ContractDomain::Image:
    case ContractDomain::Video:
      break;
    case ContractDomain::AutomationAgents:
      holds = draft_holds(*plan.as<c::automation_agents::Plan>());
      break;
    case ContractDomain::Phone:
      holds = phone_holds(*plan.as<c::phone::Plan>());
      break;
    case ContractDomain::Content:
      holds = content_holds(*plan.as<c::content::Plan>());
      break;
    default: {
      // Day, knowledge and memory, projects, communications, web, machine,
      // code, social and work plans are judged by their own domain's policy.
      // Until a domain installs it, its plans are judged by the catalogue
      // check above alone.
      const DomainPolicy policy = table.policy(plan.domain());
      if (policy == nullptr) break;
      const PolicyEvaluation own = policy(plan);
      if (!own) return own;
      holds = *own == catalogue;
      break;
    }
  }
  if (!holds) return std::unexpected(CoreError::policy_denied());
  return catalogue;
}

PolicyEvaluation evaluate_policy(const c::Plan& plan) {
  return evaluate_policy(plan, installed_policies());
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
