/*
 * Checks a finished plan against a second, independent statement of what planning writes. judge
 * unwraps the core's plan and passes it to evaluate_policy, which visits the variant twice: once
 * for the expected row and payload verdict, once to compare the plan's own fields with that row.
 */
#include "kova/search/policy.h"

#include <variant>

#include "kova/search/planning.h"

namespace kova::search::policy {
namespace {

namespace c = kova::contracts;
namespace cw = kova::contracts::web;

struct Row {
  c::Capability capability;
  c::RiskClass risk;
  c::ConfirmationRequirement confirmation;
};

// The catalogue's row of each plan's capability, and whether its payload
// is one that planning accepts.
struct Check {
  std::pair<Row, bool> operator()(const cw::OpenWebLinkPlan&) const {
    return {{c::Capability::WebLinkOpen, c::RiskClass::ExternalReversible,
             c::ConfirmationRequirement::NotRequired},
            true};
  }
  // The row comes from the plan's type, never from its fields, so a plan cannot choose the row it
  // is measured by.
  std::pair<Row, bool> operator()(const cw::BrowserActionPlan& plan) const {
    return {{c::Capability::WebPageAct, c::RiskClass::ExternalIrreversible,
             c::ConfirmationRequirement::Required},
            plan.request.valid()};
  }
  // Uses planning's own constants, so the two range checks cannot drift apart.
  std::pair<Row, bool> operator()(const cw::BridgeConnectPlan& plan) const {
    return {{c::Capability::WebBridgeConnect, c::RiskClass::ExternalReversible,
             c::ConfirmationRequirement::Required},
            plan.max_seconds >= planning::kMinBridgeSeconds &&
                plan.max_seconds <= planning::kMaxBridgeSeconds};
  }
  std::pair<Row, bool> operator()(const cw::PageReadPlan&) const {
    return {
        {c::Capability::WebPageRead, c::RiskClass::ReadOnly, c::ConfirmationRequirement::Required},
        true};
  }
};

}  // namespace

core::PolicyEvaluation evaluate_policy(const cw::Plan& plan) {
  const auto [row, payload_valid] = std::visit(Check{}, plan.v);
  // One generic lambda serves every alternative, so each plan type needs these three fields. A
  // BrowserActionPlan marked NotRequired fails on the third comparison.
  const bool holds = std::visit(
      [&](const auto& p) {
        return p.capability == row.capability && p.risk == row.risk &&
               p.confirmation == row.confirmation;
      },
      plan.v);
  if (!holds || !payload_valid) return std::unexpected(types::CoreError::policy_denied());
  return core::PolicyDecision{.risk = row.risk, .confirmation = row.confirmation};
}

core::PolicyEvaluation judge(const c::Plan& plan) {
  const auto* web_plan = plan.as<cw::Plan>();
  if (web_plan == nullptr) return std::unexpected(types::CoreError::policy_denied());
  return evaluate_policy(*web_plan);
}

}  // namespace kova::search::policy
