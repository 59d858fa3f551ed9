/*
 * Turns a work intent into a plan and a plan into an effect, and judges plans against the policy.
 * The last three functions unwrap the general contract types and pass the work payload to the
 * typed functions above them. Both planning and judging call plannable, so a plan built elsewhere
 * is held to the same rules. No state is kept between calls; identifiers and time arrive in the
 * context.
 */
#include "kova/work/operation.h"

#include <limits>
#include <variant>

#include "kova/core/planner.h"

namespace kova::work::operation {
namespace {

namespace c = kova::contracts;
namespace w = kova::contracts::work;
using types::CoreError;

// Index of the creation among Change's alternatives; reordering them would break the pairing with
// revision 0.
constexpr std::size_t kCreateKind = 0;

}  // namespace

bool plannable(const c::WorkId& work_id, std::uint64_t expected_revision,
               const w::Change& change) noexcept {
  // The largest revision is barred because applying a change adds one, which would wrap to 0. The
  // last comparison works both ways: a creation expecting revision 3 fails, and so does a pause
  // expecting revision 0.
  return !work_id.uuid().is_nil() && change.valid() &&
         expected_revision != std::numeric_limits<std::uint64_t>::max() &&
         (change.v.index() == kCreateKind) == (expected_revision == 0);
}

std::expected<w::ChangePlan, CoreError> plan(const w::ChangeIntent& intent,
                                             const PlanContext& context) {
  if (!plannable(intent.work_id, intent.expected_revision, intent.change)) {
    return std::unexpected(CoreError::plan_invariant());
  }
  return w::ChangePlan{.operation_id = context.operation_id,
                       .plan_id = context.plan_id,
                       .intent_id = intent.intent_id,
                       .capability = c::Capability::WorkChange,
                       .work_id = intent.work_id,
                       .expected_revision = intent.expected_revision,
                       .change = intent.change,
                       .risk = c::RiskClass::LocalReversible,
                       .confirmation = c::ConfirmationRequirement::Required,
                       .planned_at = context.planned_at};
}

w::ChangeEffect effect_for_plan(const w::ChangePlan& plan) {
  return w::ChangeEffect{
      .work_id = plan.work_id, .expected_revision = plan.expected_revision, .change = plan.change};
}

core::PolicyEvaluation evaluate_policy(const w::ChangePlan& plan) {
  // The plan's own fields are compared rather than assumed from plan(), so one recording another
  // risk or confirmation is denied.
  if (!plannable(plan.work_id, plan.expected_revision, plan.change) ||
      plan.capability != c::Capability::WorkChange || plan.risk != c::RiskClass::LocalReversible ||
      plan.confirmation != c::ConfirmationRequirement::Required) {
    return std::unexpected(CoreError::policy_denied());
  }
  return core::PolicyDecision{.risk = plan.risk, .confirmation = plan.confirmation};
}

std::expected<c::Plan, CoreError> plan_work_intent(const c::Intent& intent,
                                                   const core::PlanningContext& context) {
  const auto* work_intent = intent.as<w::Intent>();
  // A payload of another domain and a context for another domain give the same error as an intent
  // that is not plannable.
  if (work_intent == nullptr || context.domain != c::ContractDomain::Work) {
    return std::unexpected(CoreError::plan_invariant());
  }
  const PlanContext plan_context{.planned_at = context.planned_at,
                                 .operation_id = context.operation_id,
                                 .plan_id = context.plan_id};
  auto planned = plan(std::get<w::ChangeIntent>(work_intent->v), plan_context);
  if (!planned) return std::unexpected(planned.error());
  return c::Plan{w::Plan{std::move(*planned)}};
}

c::Effect work_effect(const c::Plan& plan) {
  if (const auto* work_plan = plan.as<w::Plan>()) {
    return c::Effect{w::Effect{effect_for_plan(std::get<w::ChangePlan>(work_plan->v))}};
  }
  // With no error to return, a plan without a work payload falls back to the core's general
  // derivation.
  return core::derived_effect(plan);
}

core::PolicyEvaluation judge(const c::Plan& plan) {
  const auto* work_plan = plan.as<w::Plan>();
  if (work_plan == nullptr) return std::unexpected(CoreError::policy_denied());
  return evaluate_policy(std::get<w::ChangePlan>(work_plan->v));
}

}  // namespace kova::work::operation
