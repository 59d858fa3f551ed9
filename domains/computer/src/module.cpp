#include "kova/computer/module.h"

#include "kova/computer/planning.h"
#include "kova/os/user_dirs.h"

namespace kova::computer {

namespace {

namespace c = contracts;

// Where a screen capture of operation `operation` goes: a file of its own in
// the desktop's pictures folder; none without one.
std::optional<CaptureLocation> capture_location(const c::Uuid& operation) {
  const auto pictures = os::pictures_dir();
  if (!pictures) return std::nullopt;
  const std::string root = pictures->lexically_normal().string();
  return CaptureLocation{
      .artifact_root = root,
      .artifact_path = (*pictures / ("kova-capture-" + operation.to_string() + ".png"))
                           .lexically_normal()
                           .string()};
}

std::expected<c::Plan, types::CoreError> plan_intent(const c::Intent& intent,
                                                     const core::PlanningContext& context) {
  const auto* machine_intent = intent.as<c::machine::Intent>();
  if (machine_intent == nullptr || context.domain != c::ContractDomain::Machine) {
    return std::unexpected(types::CoreError::plan_invariant());
  }
  std::optional<CaptureLocation> location;
  if (std::holds_alternative<c::machine::ScreenCaptureIntent>(machine_intent->v)) {
    location = capture_location(context.operation_id);
  }
  auto planned = planning::plan(*machine_intent, std::move(location), context);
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
