#include "kova/code/module.h"

#include "kova/code/planning.h"

namespace kova::code {

namespace {

namespace c = contracts;

// The allocation a code planning context carries, or none for a tag that
// names no kind.
std::optional<Allocation> allocation_of(const core::CodeContext& context) {
  switch (context.tag) {
    case kNoAllocationTag:
      return Allocation{NoAllocation{}};
    case kTerminalSessionTag:
      return Allocation{c::TerminalSessionId(context.id)};
    case kAgentRunTag:
      return Allocation{AgentRunId{context.id}};
    default:
      return std::nullopt;
  }
}

std::expected<c::Plan, types::CoreError> plan_intent(const c::Intent& intent,
                                                     const core::PlanningContext& context) {
  const auto* code_intent = intent.as<c::coding::Intent>();
  const auto* code_context = std::get_if<core::CodeContext>(&context.domain.v);
  if (code_intent == nullptr || code_context == nullptr) {
    return std::unexpected(types::CoreError::plan_invariant());
  }
  const auto allocation = allocation_of(*code_context);
  if (!allocation) return std::unexpected(types::CoreError::plan_invariant());
  auto planned = planning::plan(*code_intent, *allocation, context);
  if (!planned) return std::unexpected(planned.error());
  return c::Plan{std::move(*planned)};
}

c::Effect effect_of(const c::Plan& plan) {
  return c::Effect{effect::effect_for_plan(*plan.as<c::coding::Plan>())};
}

core::PolicyEvaluation judge(const c::Plan& plan) {
  const auto* code_plan = plan.as<c::coding::Plan>();
  if (code_plan == nullptr) return std::unexpected(types::CoreError::policy_denied());
  return policy::evaluate_policy(*code_plan);
}

}  // namespace

const core::DomainModule& module() noexcept {
  static const core::DomainModule kModule = [] {
    core::DomainModule value = core::DomainRegistry::not_installed(c::ContractDomain::Code);
    value.planner = &plan_intent;
    value.effect_builder = &effect_of;
    value.policy = &judge;
    return value;
  }();
  return kModule;
}

}  // namespace kova::code
