/*
 * Fills the communications and meetings slot with the mail planner, effect builder, policy and the
 * store's route; the value is built once, on the first call, and later calls return that same
 * object.
 */
#include "kova/mail_module/module.h"

#include "kova/mail/drafts.h"
#include "kova/store/communications_meetings.h"

namespace kova::mail_module {

const core::DomainModule& module() noexcept {
  static const core::DomainModule kModule = [] {
    core::DomainModule value =
        core::DomainRegistry::not_installed(contracts::ContractDomain::CommunicationsMeetings);
    value.planner = &mail::legacy_planning::plan;
    value.effect_builder = &mail::legacy_effects::effect_for_plan;
    value.policy = &mail::legacy_policy::evaluate_policy;
    value.store_route = &store::communications_meetings::route();
    return value;
  }();
  return kModule;
}

}  // namespace kova::mail_module
