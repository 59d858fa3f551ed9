#include "kova/phone/planning.h"

#include <gtest/gtest.h>

#include "kova/contracts/phone.h"

namespace kova::phone {
namespace {

namespace c = contracts;
namespace cp = contracts::phone;

PlanIds planning_ids() {
  return PlanIds{.operation_id = c::Uuid::new_v4(),
                 .plan_id = c::Uuid::new_v4(),
                 .planned_at = *c::Timestamp::from_unix_millis(1'766'000'000'000)};
}

cp::Intent reminder_write_intent() {
  return cp::Intent{cp::PhoneStoreWriteIntent{
      .intent_id = c::Uuid::new_v4(),
      .event_id = c::Uuid::new_v4(),
      .what = cp::PhoneStoreWhat{cp::StoreReminder{
          cp::ReminderPayload{.title = *cp::PhoneStoreTitle::try_new("Купить хлеб"),
                              .due = std::nullopt}}}}};
}

cp::Intent number_call_intent() {
  return cp::Intent{cp::PhoneCallPlaceIntent{
      .intent_id = c::Uuid::new_v4(),
      .target = cp::PhoneCallTarget{cp::NumberTarget{*cp::PhoneNumber::try_new("+7 999 1234567")}},
      .mission = *cp::PhoneStoreTitle::try_new("узнай, открыто ли")}};
}

TEST(PhonePlanning, StoreWriteIsPlannedUnderTheContextsEventAndRefusedWithACallContext) {
  const auto intent = reminder_write_intent();
  const auto& write = std::get<cp::PhoneStoreWriteIntent>(intent.v);
  const auto ids = planning_ids();
  const c::Uuid event = c::Uuid::new_v4();

  const auto plan = planning::plan(intent, StoreWriteContext{event}, ids);
  ASSERT_TRUE(plan);
  const auto& store = std::get<cp::PhoneStoreWritePlan>(plan->v);
  EXPECT_EQ(store.event_id, event);
  EXPECT_NE(store.event_id, write.event_id);
  EXPECT_EQ(store.intent_id, write.intent_id);
  EXPECT_EQ(store.operation_id, ids.operation_id);
  EXPECT_EQ(store.plan_id, ids.plan_id);
  EXPECT_EQ(store.planned_at, ids.planned_at);
  EXPECT_EQ(store.what, write.what);
  EXPECT_EQ(store.capability, c::Capability::PhoneStoreWrite);
  EXPECT_EQ(store.risk, c::RiskClass::ExternalIrreversible);
  EXPECT_EQ(store.confirmation, c::ConfirmationRequirement::Required);
  EXPECT_EQ(planning::effect_for_plan(store),
            (cp::PhoneStoreWriteEffect{.event_id = event, .what = write.what}));

  const auto refused = planning::plan(intent, CallContext{}, ids);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (c::OperationError{c::OperationErrorCode::EntityNotFound, false}));
}

TEST(PhonePlanning, CallIsPlannedWithItsMissionAndRefusedWithAStoreContext) {
  const auto intent = number_call_intent();
  const auto& call = std::get<cp::PhoneCallPlaceIntent>(intent.v);
  const auto ids = planning_ids();

  const auto plan = planning::plan(intent, CallContext{}, ids);
  ASSERT_TRUE(plan);
  const auto& placed = std::get<cp::PhoneCallPlacePlan>(plan->v);
  EXPECT_EQ(placed.intent_id, call.intent_id);
  EXPECT_EQ(placed.target, call.target);
  EXPECT_EQ(placed.mission, call.mission);
  EXPECT_EQ(placed.capability, c::Capability::PhoneCallPlace);
  EXPECT_EQ(placed.risk, c::RiskClass::ExternalIrreversible);
  EXPECT_EQ(placed.confirmation, c::ConfirmationRequirement::Required);
  EXPECT_EQ(planning::effect_for_place_call(placed),
            (cp::PhoneCallPlaceEffect{.target = call.target, .mission = call.mission}));

  const auto refused = planning::plan(intent, StoreWriteContext{c::Uuid::new_v4()}, ids);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, c::OperationErrorCode::EntityNotFound);
  EXPECT_FALSE(refused.error().recoverable);
}

}  // namespace
}  // namespace kova::phone
