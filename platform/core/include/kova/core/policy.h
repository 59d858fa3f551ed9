// Policy: whether a plan may run, with which risk class, and whether the
// user confirms it first; and the route the engine follows.
//
// evaluate_policy judges one plan. No rule allows more than the capability
// catalogue: a plan is accepted only when its recorded capability is its
// kind's and its recorded risk class and confirmation requirement are the
// catalogue's for that capability, and the decision repeats those values.
// Calendar, automation drafts, image, video, phone and content plans are
// judged here by fixed rules; the other domains bring their own policy in
// their module (domain_registry.h), registered in the process's registry or
// added to a registry of a test's own.
// route_policy turns a decision and an optional confirmation window into the
// route. Pure: no time, no storage.
//
//   auto decision = evaluate_policy(plan);   // PolicyDecision or PolicyDenied
//   auto route = route_policy(plan, window, [](const Plan& p) { return evaluate_policy(p); });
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

class DomainRegistry;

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

// A domain's own policy: called only with a plan of that domain that already
// records its kind's capability and the catalogue's risk class and
// requirement; it adds the domain's own validity checks. Its refusal is
// passed on unchanged; a decision other than the catalogue's is refused.
using DomainPolicy = PolicyEvaluation (*)(const contracts::Plan& plan);

// The decision for `plan`, or PolicyDenied. First the catalogue check (the
// plan's capability is its kind's, its risk class and requirement the
// catalogue's); then the domain's rule:
// - calendar, image, video: nothing further;
// - automation drafts: the draft's kind is the plan's, the draft identifier
//   derives from the kind and the intent, the expected portfolio version is
//   at most 9007199254740990, the committed one exactly one more, the draft
//   version 1;
// - phone: a call carrying a mission must call a number, not the intercom;
// - content: the job is valid;
// - every other domain: the policy of its module in `registry` (the
//   process's when none is given). A domain whose module brings no policy is
//   judged by the catalogue check alone.
// The decision is always the catalogue's risk class and requirement.
[[nodiscard]] PolicyEvaluation evaluate_policy(const contracts::Plan& plan,
                                               const DomainRegistry& registry);
[[nodiscard]] PolicyEvaluation evaluate_policy(const contracts::Plan& plan);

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
