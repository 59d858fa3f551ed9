#include "kova/calendar/module.h"

#include "kova/calendar/planning.h"

namespace kova::calendar {

const core::DomainModule& module() noexcept {
  static const core::DomainModule kModule = [] {
    core::DomainModule value =
        core::DomainRegistry::not_installed(contracts::ContractDomain::Calendar);
    value.planner = &planning::plan_calendar_intent;
    value.effect_builder = &planning::calendar_effect;
    value.policy = nullptr;  // the core judges calendar plans itself
    return value;
  }();
  return kModule;
}

}  // namespace kova::calendar
