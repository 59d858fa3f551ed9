/*
 * Follows a change intent through planning, the policy decision and the effect, first by calling
 * the operation functions directly and then through the core with the work module registered.
 * Planning gets the intent and a context holding ids and a time, with no stored item, so it can
 * judge just what the intent itself contains. The policy step checks the plan again instead of
 * relying on how it was made.
 */
#include "kova/work/operation.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "kova/core/domain_registry.h"
#include "kova/core/planner.h"
#include "kova/work_module/module.h"
#include "work_values.h"

namespace kova::work {
namespace operation_test {

using namespace kova::work::testing;
using operation::PlanContext;

// Fixed ids and time make the whole expected plan predictable, so it can be compared in one step.
const PlanContext kContext{.planned_at = at(3), .operation_id = id(0xA0), .plan_id = id(0xB0)};

w::ChangeIntent intent(std::uint64_t expected, w::Change change, c::WorkId work = kItem) {
  return {id(0x10), work, expected, std::move(change)};
}

// Replaces the sample goal's criteria with the given number, numbered i * step. A step of 1 gives
// 0, 1, 2 and so on; a step of 0 gives every criterion the id 0, which is how the duplicate case
// is made.
w::Goal goal_with(std::size_t criteria, std::uint16_t step = 1) {
  w::Goal g = goal();
  g.criteria.clear();
  for (std::size_t i = 0; i < criteria; ++i) {
    g.criteria.push_back(owner_criterion(static_cast<std::uint16_t>(i * step)));
  }
  return g;
}

TEST(WorkPlan, PlansOnlyWhatTheIntentSaysOfItself) {
  w::Goal long_description = goal();
  long_description.description = text(std::string(4001, 'x'));
  struct Case {
    const char* name;
    w::ChangeIntent intent;
    bool planned;
  };
  // A creation must expect revision 0 and the other changes must expect a later one. The largest
  // 64-bit value is refused; adding one to it would wrap to 0. Limits are tried at their edge, as
  // with 32 criteria against 33. Pausing at revision 7 is planned although no such item exists
  // here, because whether it does is not a planning question.
  const std::vector<Case> table = {
      {"create expecting 0", intent(0, create()), true},
      {"create expecting 3", intent(3, create()), false},
      {"pause expecting 0", intent(0, pause()), false},
      {"pause expecting 7", intent(7, pause()), true},
      {"nil item", intent(0, create(), c::WorkId{}), false},
      {"nil item pausing", intent(7, pause(), c::WorkId{}), false},
      {"33 criteria", intent(2, revise(goal_with(33))), false},
      {"32 criteria", intent(2, revise(goal_with(32))), true},
      {"no criterion", intent(2, revise(goal_with(0))), false},
      {"same criterion twice", intent(2, revise(goal_with(2, 0))), false},
      {"4001-byte description", intent(2, revise(long_description)), false},
      {"63-digit coding key", intent(2, link(coding_ref(std::string(63, 'f')))), false},
      {"largest expected revision", intent(std::numeric_limits<std::uint64_t>::max(), pause()),
       false},
      {"assess", intent(9, assess(by_owner(4))), true},
      {"clear history", intent(1, clear_history()), true},
  };
  for (const Case& test : table) {
    SCOPED_TRACE(test.name);
    auto planned = operation::plan(test.intent, kContext);
    ASSERT_EQ(planned.has_value(), test.planned);
    if (!planned) {
      // Whatever rule is broken, the caller sees the same error, so the case name is what tells
      // the failures apart.
      EXPECT_EQ(planned.error(), types::CoreError::plan_invariant());
      continue;
    }
    // The ids and time come from the context, and the item, expected revision and change are
    // copied from the intent. Capability, risk and confirmation are the same for every kind of
    // change, clearing the history included.
    EXPECT_EQ(*planned, (w::ChangePlan{.operation_id = id(0xA0),
                                       .plan_id = id(0xB0),
                                       .intent_id = id(0x10),
                                       .capability = c::Capability::WorkChange,
                                       .work_id = test.intent.work_id,
                                       .expected_revision = test.intent.expected_revision,
                                       .change = test.intent.change,
                                       .risk = c::RiskClass::LocalReversible,
                                       .confirmation = c::ConfirmationRequirement::Required,
                                       .planned_at = at(3)}));
    EXPECT_EQ(operation::evaluate_policy(*planned),
              (core::PolicyDecision{c::RiskClass::LocalReversible,
                                    c::ConfirmationRequirement::Required}));
    // The effect keeps the item, the expected revision and the change, and drops the plan's ids,
    // time and risk values.
    EXPECT_EQ(
        operation::effect_for_plan(*planned),
        (w::ChangeEffect{test.intent.work_id, test.intent.expected_revision, test.intent.change}));
  }
}

// Each copy of a good plan has one field spoiled. The first three leave the fixed risk,
// confirmation or capability. The last two carry expected revisions that planning would have
// refused for a pause, so the policy step must repeat those checks.
TEST(WorkPolicy, DeniesAPlanThatLeftTheCatalogueValuesOrItsChecks) {
  const w::ChangePlan good = *operation::plan(intent(7, pause()), kContext);
  std::vector<w::ChangePlan> bad(5, good);
  bad[0].risk = c::RiskClass::LocalIrreversible;
  bad[1].confirmation = c::ConfirmationRequirement::NotRequired;
  bad[2].capability = c::Capability::KnowledgeNoteCreate;
  bad[3].expected_revision = std::numeric_limits<std::uint64_t>::max();
  bad[4].expected_revision = 0;
  for (std::size_t i = 0; i < bad.size(); ++i) {
    EXPECT_EQ(operation::evaluate_policy(bad[i]),
              std::unexpected(types::CoreError::policy_denied()))
        << i;
  }
}

TEST(WorkPlan, TwoContextsDifferOnlyInTheirIdentifiersAndTime) {
  const auto the_intent = intent(4, consent(false));
  auto first = *operation::plan(the_intent, kContext);
  auto second = *operation::plan(
      the_intent, {.planned_at = at(9), .operation_id = id(0xA1), .plan_id = id(0xB1)});
  EXPECT_NE(first, second);
  // Once these three fields are copied over, nothing else may differ, so planning takes nothing
  // from the context beyond them.
  second.operation_id = first.operation_id;
  second.plan_id = first.plan_id;
  second.planned_at = first.planned_at;
  EXPECT_EQ(first, second);
  EXPECT_EQ(operation::effect_for_plan(first).change, consent(false));
}

TEST(WorkPlan, TheCoreReachesTheModulesEntries) {
  core::DomainRegistry registry;
  // The module has to be registered before the core can plan a work intent.
  ASSERT_TRUE(registry.add(work_module::module()));
  const c::Intent envelope{w::Intent{intent(7, pause())}};
  const core::PlanningContext context{.domain = c::ContractDomain::Work,
                                      .operation_id = id(0xA0),
                                      .plan_id = id(0xB0),
                                      .planned_at = at(3)};
  auto planned = core::plan(envelope, context, registry);
  ASSERT_TRUE(planned.has_value());
  EXPECT_EQ(
      core::evaluate_policy(*planned, registry),
      (core::PolicyDecision{c::RiskClass::LocalReversible, c::ConfirmationRequirement::Required}));
  // The result equals the effect made by the direct route, wrapped in the shared envelope type.
  EXPECT_EQ(core::effect_for_plan(*planned, registry),
            (c::Effect{w::Effect{w::ChangeEffect{kItem, 7, pause()}}}));
  // A context for another domain cannot plan a work intent. The test requires a failure without
  // fixing which error it is.
  const core::PlanningContext day_context{.domain = c::ContractDomain::Day};
  EXPECT_FALSE(core::plan(envelope, day_context, registry).has_value());
  // The module's own refusal reaches the caller unchanged through the core.
  const c::Intent refused{w::Intent{intent(0, pause())}};
  EXPECT_EQ(core::plan(refused, context, registry).error(), types::CoreError::plan_invariant());
}

}  // namespace operation_test
}  // namespace kova::work
