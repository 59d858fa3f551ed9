/*
 * Runs route_policy over a table of evaluations and windows and checks which route comes out. A
 * stub evaluator hands back the evaluation in the row, so routing is tested apart from the real
 * policy rules. The order shown is: an error from the evaluator refuses with that same error, a
 * plan that needs no confirmation runs now, and a plan that needs one must have a window that ends
 * after it starts.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kova/contracts/machine.h"
#include "kova/core/policy.h"

namespace kova::core {
namespace policy_route_test {

using contracts::Capability;
using contracts::ConfirmationRequirement;
using contracts::RiskClass;
using contracts::Timestamp;
using contracts::Uuid;
using types::CoreError;

// Appends the 36th character to a 35-character prefix. `last` must complete a canonical UUID,
// because the parse result is dereferenced unchecked.
Uuid id(char last) {
  std::string text = "00000000-0000-4000-8000-00000000000";
  text.push_back(last);
  return *Uuid::parse_canonical(text);
}

Timestamp at(std::int64_t seconds, std::uint32_t nanos = 0) {
  return *Timestamp::from_parts(seconds, nanos);
}

contracts::Plan sample_plan() {
  return contracts::machine::Plan{contracts::machine::SetVolumePlan{
      .operation_id = id('1'),
      .plan_id = id('2'),
      .intent_id = id('3'),
      .capability = Capability::AutomationVolumeSet,
      .level = *contracts::machine::VolumeLevel::try_new(40),
      .risk = RiskClass::LocalReversible,
      .confirmation = ConfirmationRequirement::Required,
      .planned_at = at(1'740'000'000),
  }};
}

// The risk differs from the LocalReversible that sample_plan records, so a route that copied the
// plan's risk would not match the expected descriptor.
const PolicyDecision kConfirmed{RiskClass::ExternalIrreversible, ConfirmationRequirement::Required};
const PolicyDecision kUnconfirmed{RiskClass::LocalReversible, ConfirmationRequirement::NotRequired};

ConfirmationWindow window(Timestamp requested_at, Timestamp expires_at) {
  return {.confirmation_id = id('9'), .requested_at = requested_at, .expires_at = expires_at};
}

struct RouteCase {
  const char* name;
  PolicyEvaluation evaluation;
  std::optional<ConfirmationWindow> window;
  PolicyRoute expected;
};

TEST(PolicyRoute, FollowsTheRulesInOrder) {
  const contracts::Plan plan = sample_plan();
  const Timestamp t = at(1'740'000'100);
  const contracts::ConfirmationDescriptor descriptor{
      .confirmation_id = id('9'),
      .operation_id = id('1'),
      .plan_id = id('2'),
      .capability = Capability::AutomationVolumeSet,
      // The decision's risk class, not the one the plan records.
      .risk = RiskClass::ExternalIrreversible,
      .requested_at = t,
      .expires_at = at(1'740'000'100, 1),
  };

  // Two rows pair an unusable window with an outcome that must not depend on it: the refusal's
  // window ends at second 1, long before `t`, and the unconfirmed plan's is empty. Getting
  // policy_denied and RunNow there, not plan_invariant, shows that those rules come before the
  // window check. The bound is exact: an end at `t` or one nanosecond earlier is refused, one
  // nanosecond later is accepted.
  const RouteCase cases[] = {
      {"refusal passes through",
       std::unexpected(CoreError::policy_denied()),
       window(t, at(1)),
       {RouteRefused{CoreError::policy_denied()}}},
      {"domain error passes through",
       std::unexpected(CoreError::version_exhausted()),
       std::nullopt,
       {RouteRefused{CoreError::version_exhausted()}}},
      {"not required runs now", kUnconfirmed, std::nullopt, {RunNow{}}},
      {"not required ignores a window", kUnconfirmed, window(t, t), {RunNow{}}},
      {"required without window",
       kConfirmed,
       std::nullopt,
       {RouteRefused{CoreError::plan_invariant()}}},
      {"window ends at its start",
       kConfirmed,
       window(t, t),
       {RouteRefused{CoreError::plan_invariant()}}},
      {"window ends before its start",
       kConfirmed,
       window(t, at(1'740'000'099, 999'999'999)),
       {RouteRefused{CoreError::plan_invariant()}}},
      {"window one nanosecond long",
       kConfirmed,
       window(t, at(1'740'000'100, 1)),
       {AwaitConfirmation{descriptor}}},
  };

  for (const RouteCase& c : cases) {
    // The evaluator must be asked exactly once per routing, also when the route is a refusal.
    int calls = 0;
    const PolicyRoute route = route_policy(plan, c.window, [&](const contracts::Plan& asked) {
      ++calls;
      EXPECT_EQ(asked, plan) << c.name;
      return c.evaluation;
    });
    EXPECT_EQ(route, c.expected) << c.name;
    EXPECT_EQ(calls, 1) << c.name;
  }
}

}  // namespace policy_route_test
}  // namespace kova::core
