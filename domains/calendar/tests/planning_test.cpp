/*
 * Checks how calendar intents become plans and plans become effects, first by calling the calendar
 * planner directly and then through a domain registry and the core planner. Both routes use one
 * constant context, whose ids and time must reappear in the plan. Saves are refused for unfit
 * events, while removals go through without such a check. The last test also covers the policy
 * step and a context that belongs to another domain.
 */
#include "kova/calendar/planning.h"

#include <gtest/gtest.h>

#include <vector>

#include "calendar_values.h"
#include "kova/calendar/module.h"
#include "kova/core/planner.h"
#include "kova/core/policy.h"

namespace planning_test {

namespace c = kova::contracts;
using kova::calendar::planning::effect_for_plan;
using kova::calendar::planning::plan;
using namespace kova::calendar::test_values;

// A repeatable id that differs in its first byte; byte 6 carries the UUID version, 4.
c::Uuid id(std::uint8_t n) {
  c::Uuid::Bytes bytes{};
  bytes[0] = n;
  bytes[6] = 0x40;
  return c::Uuid(bytes);
}

// The operation, plan and intent ids all differ, so a planner that mixed them up would fail the
// comparisons.
const kova::core::PlanningContext kContext{.domain = c::ContractDomain::Calendar,
                                           .operation_id = id(0xA0),
                                           .plan_id = id(0xB0),
                                           .planned_at = at(2025, 3, 1, 12)};

// Wraps an event in a save intent. The span is FutureEvents, so the tests can see that it is
// carried from the intent through the plan into the effect.
cal::Intent save(cal::CalendarEvent event) {
  return {cal::SaveEventIntent{id(0x10), std::move(event), cal::EventSpan::FutureEvents}};
}

TEST(CalendarPlan, SavePlansCopyTheEventAndCarryTheCatalogueValues) {
  const auto planned = plan(save(timed("a1")), kContext);
  ASSERT_TRUE(planned.has_value());
  const auto& saved = std::get<cal::SaveEventPlan>(planned->v);
  EXPECT_EQ(saved.event, timed("a1"));
  EXPECT_EQ(saved.span, cal::EventSpan::FutureEvents);
  EXPECT_EQ(saved.intent_id, id(0x10));
  EXPECT_EQ(saved.operation_id, id(0xA0));
  EXPECT_EQ(saved.plan_id, id(0xB0));
  EXPECT_EQ(saved.planned_at, kContext.planned_at);
  // The envelope derives capability, risk and confirmation from the plan it holds. The risk is
  // compared with the catalogue's value for that capability, so the two cannot drift apart.
  const c::Plan envelope{*planned};
  EXPECT_EQ(envelope.capability(), c::Capability::CalendarEventSave);
  EXPECT_EQ(envelope.risk(), c::risk(envelope.capability()));
  EXPECT_EQ(envelope.confirmation(), c::ConfirmationRequirement::Required);
  // The effect holds just the event and its span; the ids and the planning time stay behind in the
  // plan.
  EXPECT_EQ(effect_for_plan(*planned),
            (cal::Effect{cal::SaveEventEffect{timed("a1"), cal::EventSpan::FutureEvents}}));
}

// The first event fails because its end equals its start, the second because of its flag alone, as
// its times are good. Both give the same error, so a caller cannot tell the reasons apart.
TEST(CalendarPlan, RefusesAnInvalidOrReadOnlyEventAsNotFound) {
  auto zero_length = timed("a1");
  zero_length.end = zero_length.start;
  auto read_only = timed("a1");
  read_only.read_only = true;
  for (const auto& event : {zero_length, read_only}) {
    const auto planned = plan(save(event), kContext);
    ASSERT_FALSE(planned.has_value());
    EXPECT_EQ(planned.error(), (c::OperationError{c::OperationErrorCode::EntityNotFound, false}));
  }
  // A new event (empty uid) is planned.
  EXPECT_TRUE(plan(save(timed("")), kContext).has_value());
}

TEST(CalendarPlan, RemovalIsNeverRefused) {
  // An empty uid cannot be built as a contract uid; the longest one stands in.
  const auto uid = *cal::EventUid::try_new(std::string(512, 'u'));
  const cal::Intent intent{
      cal::RemoveEventIntent{id(0x11), uid, at(2025, 3, 10, 9), cal::EventSpan::ThisEvent}};
  const auto planned = plan(intent, kContext);
  ASSERT_TRUE(planned.has_value());
  // The occurrence and the uid must pass through unchanged, as they name what is to be removed.
  const auto& removed = std::get<cal::RemoveEventPlan>(planned->v);
  EXPECT_EQ(removed.uid, uid);
  EXPECT_EQ(removed.occurrence, at(2025, 3, 10, 9));
  EXPECT_EQ(c::Plan{*planned}.capability(), c::Capability::CalendarEventRemove);
  // Removal is classed as irreversible, so a change of this class alters how the policy sees it.
  EXPECT_EQ(c::Plan{*planned}.risk(), c::RiskClass::ExternalIrreversible);
  EXPECT_EQ(
      effect_for_plan(*planned),
      (cal::Effect{cal::RemoveEventEffect{uid, at(2025, 3, 10, 9), cal::EventSpan::ThisEvent}}));
}

TEST(CalendarPlan, RunsThroughTheRegisteredModuleAndTheBuiltInPolicy) {
  // A local registry keeps this test independent of anything registered for the whole program.
  kova::core::DomainRegistry registry;
  ASSERT_TRUE(registry.add(kova::calendar::module()));
  // The core planner picks the module by domain and wraps its result, so the plan and the effect
  // are the general contract types here.
  const auto planned = kova::core::plan(c::Intent{save(timed("a1"))}, kContext, registry);
  ASSERT_TRUE(planned.has_value());
  const auto decision = kova::core::evaluate_policy(*planned, registry);
  ASSERT_TRUE(decision.has_value());
  EXPECT_EQ(
      kova::core::effect_for_plan(*planned, registry),
      (c::Effect{cal::Effect{cal::SaveEventEffect{timed("a1"), cal::EventSpan::FutureEvents}}}));

  // The calendar's refusal must come through the core planner with its code intact, wrapped in the
  // core's own error type.
  auto read_only = timed("a1");
  read_only.read_only = true;
  const auto refused = kova::core::plan(c::Intent{save(read_only)}, kContext, registry);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().operation_error().code, c::OperationErrorCode::EntityNotFound);
  // A context of another domain is refused before the calendar planner.
  const kova::core::PlanningContext day{.domain = c::ContractDomain::Day};
  // The intent itself is valid, so the mismatch between its domain and the context's is what gets
  // refused.
  EXPECT_EQ(kova::core::plan(c::Intent{save(timed("a1"))}, day, registry).error(),
            kova::types::CoreError::plan_invariant());

  // Compares function addresses: the module must point at this very planner, not at one that
  // behaves alike.
  EXPECT_EQ(kova::calendar::module().planner, &kova::calendar::planning::plan_calendar_intent);
  EXPECT_NE(kova::calendar::module().lane, nullptr);
  // Another registry accepts the module as well, so adding it once does not use it up.
  EXPECT_TRUE(kova::core::DomainRegistry{}.add(kova::calendar::module()));
}

}  // namespace planning_test
