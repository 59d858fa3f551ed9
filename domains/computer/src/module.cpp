#include "kova/computer/module.h"

#include "kova/computer/planning.h"

namespace kova::computer {

namespace {

namespace c = contracts;

std::expected<c::Plan, types::CoreError> plan_intent(const c::Intent& intent,
                                                     const core::PlanningContext& context) {
  const auto* machine_intent = intent.as<c::machine::Intent>();
  const auto* machine = std::get_if<core::MachineContext>(&context.domain.v);
  if (machine_intent == nullptr || machine == nullptr) {
    return std::unexpected(types::CoreError::plan_invariant());
  }
  // The capture location is the caller's: planning reads no folder.
  auto planned = planning::plan(*machine_intent, machine->capture, context);
  if (!planned) return std::unexpected(planned.error());
  return c::Plan{std::move(*planned)};
}

c::Effect effect_of(const c::Plan& plan) {
  return c::Effect{effect::effect_for_plan(*plan.as<c::machine::Plan>())};
}

core::PolicyEvaluation judge(const c::Plan& plan) {
  const auto* machine_plan = plan.as<c::machine::Plan>();
  if (machine_plan == nullptr) return std::unexpected(types::CoreError::policy_denied());
  return policy::evaluate_policy(*machine_plan);
}

}  // namespace

const core::DomainModule& module() noexcept {
  static const core::DomainModule kModule = [] {
    core::DomainModule value = core::DomainRegistry::not_installed(c::ContractDomain::Machine);
    value.planner = &plan_intent;
    value.effect_builder = &effect_of;
    value.policy = &judge;
    return value;
  }();
  return kModule;
}

}  // namespace kova::computer
