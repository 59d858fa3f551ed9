// Policy routes: whether a plan is refused, runs at once, or waits for the
// user's confirmation.
//
// The policy decision of a plan (its risk class and confirmation
// requirement, or a refusal) comes from the domain policies; route_policy
// turns that decision and an optional confirmation window into the route
// the engine follows. Pure: no time, no storage.
//
//   auto route = route_policy(plan, window, evaluate);
//   if (auto* waiting = std::get_if<AwaitConfirmation>(&route.v)) admit(waiting->descriptor);
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <variant>

#include "kova/contracts/capability.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/timestamp.h"
#include "kova/types/core_error.h"

namespace kova::core {

// What policy allows a plan: its risk class and whether the user confirms.
struct PolicyDecision {
  contracts::RiskClass risk = contracts::RiskClass::ReadOnly;
  contracts::ConfirmationRequirement confirmation = contracts::ConfirmationRequirement::NotRequired;
  friend bool operator==(const PolicyDecision&, const PolicyDecision&) = default;
};

// The decision for one plan, or the refusal (PolicyDenied, or the domain
// policy's own error).
using PolicyEvaluation = std::expected<PolicyDecision, types::CoreError>;
using PolicyEvaluator = std::function<PolicyEvaluation(const contracts::Plan&)>;

// The window a confirmation would get: drawn by the engine for plans that
// require one.
struct ConfirmationWindow {
  contracts::ConfirmationId confirmation_id;
  contracts::Timestamp requested_at;
  contracts::Timestamp expires_at;
  friend bool operator==(const ConfirmationWindow&, const ConfirmationWindow&) = default;
};

struct RouteRefused {
  types::CoreError error;
  friend bool operator==(const RouteRefused&, const RouteRefused&) = default;
};
struct RunNow {
  friend bool operator==(const RunNow&, const RunNow&) = default;
};
struct AwaitConfirmation {
  contracts::ConfirmationDescriptor descriptor;
  friend bool operator==(const AwaitConfirmation&, const AwaitConfirmation&) = default;
};

struct PolicyRoute {
  std::variant<RouteRefused, RunNow, AwaitConfirmation> v;
  friend bool operator==(const PolicyRoute&, const PolicyRoute&) = default;
};

// The route of `plan`, in this order: the evaluation's error refuses with
// it; a plan that confirmation does not concern runs now (a window is
// ignored); a plan that needs confirmation without a window, or with a
// window whose request time is not strictly before its expiry, is refused
// with PlanInvariant; otherwise it awaits confirmation with the descriptor
// {window id, plan's operation and plan ids, window times, plan's
// capability, the decision's risk class}.
[[nodiscard]] PolicyRoute route_policy(const contracts::Plan& plan,
                                       const std::optional<ConfirmationWindow>& window,
                                       const PolicyEvaluator& evaluate);

}  // namespace kova::core
