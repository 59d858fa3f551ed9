#include "kova/phone_module/module.h"

#include <gtest/gtest.h>

#include "kova/contracts/phone.h"
#include "kova/core/planner.h"
#include "kova/core/policy.h"

namespace kova::phone_module {
namespace {

namespace c = contracts;
namespace cp = contracts::phone;

core::PlanningContext phone_planning(core::PhoneContext phone) {
  return core::PlanningContext{.domain = phone,
                               .operation_id = c::Uuid::new_v4(),
                               .plan_id = c::Uuid::new_v4(),
                               .planned_at = *c::Timestamp::from_unix_millis(1'766'000'000'000)};
}

c::Intent contact_write(const c::Uuid& intent_event) {
  return c::Intent{cp::Intent{cp::PhoneStoreWriteIntent{
      .intent_id = c::Uuid::new_v4(),
      .event_id = intent_event,
      .what = cp::PhoneStoreWhat{cp::StoreContact{
          cp::PhoneContact{.name = *cp::PhoneContactName::try_new("Мама"),
                           .phone = *cp::PhoneNumber::try_new("+7 999 1234567")}}}}}};
}

c::Intent intercom_call() {
  return c::Intent{cp::Intent{cp::PhoneCallPlaceIntent{
      .intent_id = c::Uuid::new_v4(),
      .target = cp::PhoneCallTarget{cp::Intercom{}},
      .mission = std::nullopt}}};
}

TEST(PhoneModule, PlansThroughTheRegistryWithTheContextsEventAndTheCoresOneEffect) {
  core::DomainRegistry registry;
  ASSERT_TRUE(registry.add(module()));
  EXPECT_EQ(module().effect_builder, nullptr);

  const c::Uuid event = c::Uuid::new_v4();
  const auto planned =
      core::plan(contact_write(c::Uuid::new_v4()), phone_planning(store_write_context(event)), registry);
  ASSERT_TRUE(planned);
  const auto& write = std::get<cp::PhoneStoreWritePlan>(planned->as<cp::Plan>()->v);
  EXPECT_EQ(write.event_id, event);
  EXPECT_EQ(planned->confirmation(), c::ConfirmationRequirement::Required);

  const auto effect = core::effect_for_plan(*planned, registry);
  const auto& store = std::get<cp::PhoneStoreWriteEffect>(effect.as<cp::Effect>()->v);
  EXPECT_EQ(store.event_id, event);
  EXPECT_EQ(effect, core::derived_effect(*planned));

  const auto call = core::plan(intercom_call(), phone_planning(call_context()), registry);
  ASSERT_TRUE(call);
  EXPECT_TRUE(std::holds_alternative<cp::PhoneCallPlacePlan>(call->as<cp::Plan>()->v));
  EXPECT_EQ(call->risk(), c::RiskClass::ExternalIrreversible);
}

TEST(PhoneModule, RefusesMismatchedAndUnknownContexts) {
  core::DomainRegistry registry;
  ASSERT_TRUE(registry.add(module()));
  const auto wrong = core::plan(contact_write(c::Uuid::new_v4()), phone_planning(call_context()),
                                registry);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), types::CoreError::operation(c::OperationErrorCode::EntityNotFound));

  const auto untagged =
      core::plan(intercom_call(), phone_planning(core::PhoneContext{.tag = 7, .id = {}}), registry);
  ASSERT_FALSE(untagged);
  EXPECT_EQ(untagged.error(), types::CoreError::plan_invariant());
}

}  // namespace
}  // namespace kova::phone_module
