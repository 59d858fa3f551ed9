/*
 * Connects the social planner, effect builder and policy to the core's domain module, unwrapping
 * the general contract types into the social ones and wrapping the results again.
 */
#include "kova/social/module.h"

#include "kova/contracts/social.h"
#include "kova/social/planning.h"

namespace kova::social {
namespace {

namespace c = kova::contracts;
namespace cs = kova::contracts::social;

std::expected<c::Plan, types::CoreError> plan_envelope(const c::Intent& intent,
                                                       const core::PlanningContext& context) {
  const auto* held = intent.as<cs::Intent>();
  // An intent of another domain is refused as a broken plan invariant; judge_envelope answers a
  // foreign plan with a policy denial.
  if (held == nullptr) return std::unexpected(types::CoreError::plan_invariant());
  auto planned = planning::plan(*held, context);
  if (!planned) return std::unexpected(planned.error());
  return c::Plan{std::move(*planned)};
}

c::Effect effect_envelope(const c::Plan& plan) {
  return c::Effect{planning::effect(*plan.as<cs::Plan>())};
}

core::PolicyEvaluation judge_envelope(const c::Plan& plan) {
  const auto* held = plan.as<cs::Plan>();
  if (held == nullptr) return std::unexpected(types::CoreError::policy_denied());
  return planning::evaluate_policy(*held);
}

}  // namespace

const core::DomainModule& module() noexcept {
  // Built once, on the first call, and kept for the process, so the returned reference stays
  // valid. Slots not assigned here keep their not_installed values.
  static const core::DomainModule kModule = [] {
    core::DomainModule value = core::DomainRegistry::not_installed(c::ContractDomain::Social);
    value.planner = &plan_envelope;
    value.effect_builder = &effect_envelope;
    value.policy = &judge_envelope;
    return value;
  }();
  return kModule;
}

}  // namespace kova::social
