#include "kova/phone_module/module.h"

#include "kova/contracts/phone.h"
#include "kova/core/planner.h"
#include "kova/phone/planning.h"

namespace kova::phone_module {

namespace c = contracts;
namespace cp = contracts::phone;

namespace {

std::expected<c::Plan, types::CoreError> plan_phone_intent(const c::Intent& intent,
                                                           const core::PlanningContext& context) {
  const auto* phone_intent = intent.as<cp::Intent>();
  const auto* tagged = std::get_if<core::PhoneContext>(&context.domain.v);
  if (phone_intent == nullptr || tagged == nullptr) {
    return std::unexpected(types::CoreError::plan_invariant());
  }
  phone::PhonePlanningContext phone_context = phone::CallContext{};
  if (tagged->tag == kStoreWriteTag) {
    phone_context = phone::StoreWriteContext{tagged->id};
  } else if (tagged->tag != kCallTag) {
    return std::unexpected(types::CoreError::plan_invariant());
  }
  auto planned = phone::planning::plan(*phone_intent, phone_context,
                                       {.operation_id = context.operation_id,
                                        .plan_id = context.plan_id,
                                        .planned_at = context.planned_at});
  if (!planned) return std::unexpected(types::CoreError::operation(planned.error().code));
  return c::Plan{std::move(*planned)};
}

}  // namespace

core::PhoneContext call_context() noexcept { return core::PhoneContext{.tag = kCallTag, .id = {}}; }

core::PhoneContext store_write_context(const c::Uuid& event_id) noexcept {
  return core::PhoneContext{.tag = kStoreWriteTag, .id = event_id};
}

const core::DomainModule& module() noexcept {
  static const core::DomainModule kModule = [] {
    core::DomainModule value = core::DomainRegistry::not_installed(c::ContractDomain::Phone);
    value.planner = &plan_phone_intent;
    value.effect_builder = nullptr;  // the core's derivation, the one copy
    value.policy = nullptr;  // the core judges phone plans itself
    return value;
  }();
  return kModule;
}

}  // namespace kova::phone_module
