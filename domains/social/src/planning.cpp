/*
 * Makes a plan from an intent and later judges that plan. Capability, risk and confirmation are
 * derived from the position of the held type in its variant, both when planning and when judging,
 * so the intent and plan variants must list their kinds in the same order. The policy derives them
 * again and compares, rather than relying on what the plan says.
 */
#include "kova/social/planning.h"

#include <utility>
#include <variant>

namespace kova::social::planning {
namespace {

namespace c = kova::contracts;
using types::CoreError;

// The plan type of each intent type, in the variants' order.
template <class Intent>
struct PlanOf;
// Each intent type needs its own specialisation: the primary template is only declared, so a new
// intent without one fails to compile in plan().
template <>
struct PlanOf<cs::PublishIntent> {
  using type = cs::PublishPlan;
};
template <>
struct PlanOf<cs::UpdateIntent> {
  using type = cs::UpdatePlan;
};
template <>
struct PlanOf<cs::ReplyIntent> {
  using type = cs::ReplyPlan;
};
template <>
struct PlanOf<cs::ModerateIntent> {
  using type = cs::ModeratePlan;
};

// The schedule starts no earlier than `now` and at most 30 days after it,
// compared to the nanosecond.
bool within_horizon(const cs::PublicationWindow& window, c::Timestamp now) {
  if (window.not_before < now) return false;
  // When the end of the horizon cannot be expressed as a timestamp, no upper limit applies. A
  // start exactly on the horizon is still accepted.
  const auto horizon = c::Timestamp::from_parts(now.seconds() + kHorizonSeconds, now.nanos());
  return !horizon || window.not_before <= *horizon;
}

}  // namespace

std::expected<cs::Plan, CoreError> plan(cs::Intent intent, const core::PlanningContext& context) {
  const std::size_t kind = intent.v.index();
  return std::visit(
      [&](auto&& held) -> std::expected<cs::Plan, CoreError> {
        using Held = std::decay_t<decltype(held)>;
        // The checks run before anything is moved out of the intent, and each failure gives the
        // same plan_invariant error.
        if (!core::plannable(held.intent_id, context)) {
          return std::unexpected(CoreError::plan_invariant());
        }
        const c::Timestamp now = context.planned_at;
        if (held.payload.schedule && !within_horizon(*held.payload.schedule, now)) {
          return std::unexpected(CoreError::plan_invariant());
        }
        const c::Capability capability = cs::capability_at(kind);
        // The payload is validated against the capability of this very kind, as what a payload
        // must hold can depend on it.
        if (!held.payload.validate(capability)) {
          return std::unexpected(CoreError::plan_invariant());
        }
        return cs::Plan{typename PlanOf<Held>::type{
            .operation_id = context.operation_id,
            .plan_id = context.plan_id,
            .intent_id = held.intent_id,
            .capability = capability,
            .payload = std::move(held.payload),
            .risk = c::risk(capability),
            .confirmation = c::confirmation(capability),
            .planned_at = now,
        }};
      },
      std::move(intent.v));
}

// Denies a plan whose stored fields disagree with its type, for example a PublishPlan that carries
// the capability of a reply. The schedule horizon is not tested again, since no current time is
// passed in.
core::PolicyEvaluation evaluate_policy(const cs::Plan& plan) {
  const c::Capability capability = cs::capability_at(plan.v.index());
  return std::visit(
      [&](const auto& held) -> core::PolicyEvaluation {
        if (held.capability != capability || held.risk != c::risk(capability) ||
            held.confirmation != c::confirmation(capability) ||
            !held.payload.validate(capability)) {
          return std::unexpected(CoreError::policy_denied());
        }
        return core::PolicyDecision{.risk = held.risk, .confirmation = held.confirmation};
      },
      plan.v);
}

cs::Effect effect(const cs::Plan& plan) {
  return cs::effect(plan);
}

}  // namespace kova::social::planning
