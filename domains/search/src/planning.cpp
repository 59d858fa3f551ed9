/*
 * Turns a web intent into a plan and a plan into an effect, each by visiting a variant with one
 * overload per alternative. plan_web_intent unwraps the core's envelope, takes the identity from
 * the planning context and calls plan; web_effect unwraps a plan and calls effect_for_plan. The
 * capability, risk and confirmation written into a plan here are compared again by
 * evaluate_policy, so changing them on one side alone gets the plan refused.
 */
#include "kova/search/planning.h"

#include <variant>

#include "kova/core/planner.h"

namespace kova::search::planning {
namespace {

namespace c = kova::contracts;
namespace cw = kova::contracts::web;
using types::CoreError;

// Visitor over the intent variant. It keeps only a reference to the identity, which must outlive
// the visit; the ids and time are copied into each plan. An alternative with no matching overload
// does not compile.
struct Planner {
  const PlanIdentity& identity;

  std::expected<cw::Plan, CoreError> operator()(const cw::OpenWebLinkIntent& intent) const {
    return cw::Plan{cw::OpenWebLinkPlan{.operation_id = identity.operation_id,
                                        .plan_id = identity.plan_id,
                                        .intent_id = intent.intent_id,
                                        .capability = c::Capability::WebLinkOpen,
                                        .link = intent.link,
                                        .risk = c::RiskClass::ExternalReversible,
                                        .confirmation = c::ConfirmationRequirement::NotRequired,
                                        .planned_at = identity.planned_at}};
  }
  std::expected<cw::Plan, CoreError> operator()(const cw::BrowserActionIntent& intent) const {
    // The request is checked before it is copied, so a plan built here never carries a malformed
    // one. The policy calls valid() again on the plan's copy.
    if (!intent.request.valid()) return std::unexpected(CoreError::policy_denied());
    return cw::Plan{cw::BrowserActionPlan{.operation_id = identity.operation_id,
                                          .plan_id = identity.plan_id,
                                          .intent_id = intent.intent_id,
                                          .capability = c::Capability::WebPageAct,
                                          .request = intent.request,
                                          .risk = c::RiskClass::ExternalIrreversible,
                                          .confirmation = c::ConfirmationRequirement::Required,
                                          .planned_at = identity.planned_at}};
  }
  std::expected<cw::Plan, CoreError> operator()(const cw::BridgeConnectIntent& intent) const {
    // Both ends are allowed: 30 and 600 pass, 29 and 601 are refused. A time out of range is not
    // clamped.
    if (intent.max_seconds < kMinBridgeSeconds || intent.max_seconds > kMaxBridgeSeconds) {
      return std::unexpected(CoreError::policy_denied());
    }
    return cw::Plan{cw::BridgeConnectPlan{.operation_id = identity.operation_id,
                                          .plan_id = identity.plan_id,
                                          .intent_id = intent.intent_id,
                                          .capability = c::Capability::WebBridgeConnect,
                                          .max_seconds = intent.max_seconds,
                                          .risk = c::RiskClass::ExternalReversible,
                                          .confirmation = c::ConfirmationRequirement::Required,
                                          .planned_at = identity.planned_at}};
  }
  // Reading a page has the ReadOnly risk class but still requires confirmation, while opening a
  // link is ExternalReversible and requires none. The two values are set independently, so one
  // cannot be derived from the other.
  std::expected<cw::Plan, CoreError> operator()(const cw::PageReadIntent& intent) const {
    return cw::Plan{cw::PageReadPlan{.operation_id = identity.operation_id,
                                     .plan_id = identity.plan_id,
                                     .intent_id = intent.intent_id,
                                     .capability = c::Capability::WebPageRead,
                                     .tab = intent.tab,
                                     .risk = c::RiskClass::ReadOnly,
                                     .confirmation = c::ConfirmationRequirement::Required,
                                     .planned_at = identity.planned_at}};
  }
};

// Copies only the payload out of each plan. Ids, risk and confirmation stay behind, so whoever
// needs them must keep the plan.
struct EffectOf {
  cw::Effect operator()(const cw::OpenWebLinkPlan& plan) const {
    return {cw::OpenWebLinkEffect{plan.link}};
  }
  cw::Effect operator()(const cw::BrowserActionPlan& plan) const {
    return {cw::BrowserActionEffect{plan.request}};
  }
  cw::Effect operator()(const cw::BridgeConnectPlan& plan) const {
    return {cw::BridgeConnectEffect{plan.max_seconds}};
  }
  cw::Effect operator()(const cw::PageReadPlan& plan) const {
    return {cw::PageReadEffect{plan.tab}};
  }
};

}  // namespace

std::expected<cw::Plan, CoreError> plan(const cw::Intent& intent, const PlanIdentity& identity) {
  return std::visit(Planner{identity}, intent.v);
}

cw::Effect effect_for_plan(const cw::Plan& plan) {
  return std::visit(EffectOf{}, plan.v);
}

std::expected<c::Plan, CoreError> plan_web_intent(const c::Intent& intent,
                                                  const core::PlanningContext& context) {
  // The intent's type and the context's domain are tested separately, because a web intent may
  // arrive with a context made for another domain.
  const auto* web_intent = intent.as<cw::Intent>();
  if (web_intent == nullptr || context.domain != c::ContractDomain::Web) {
    return std::unexpected(CoreError::policy_denied());
  }
  const PlanIdentity identity{.operation_id = context.operation_id,
                              .plan_id = context.plan_id,
                              .planned_at = context.planned_at};
  auto planned = plan(*web_intent, identity);
  if (!planned) return std::unexpected(planned.error());
  return c::Plan{std::move(*planned)};
}

c::Effect web_effect(const c::Plan& plan) {
  // A plan of another domain is not an error here, since the return type has no room for one; it
  // goes to the core's own derivation.
  if (const auto* web_plan = plan.as<cw::Plan>()) return c::Effect{effect_for_plan(*web_plan)};
  return core::derived_effect(plan);
}

}  // namespace kova::search::planning
