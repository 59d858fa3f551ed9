/*
 * Ties the web planner, effect builder and policy into one constant table of function pointers,
 * whose lane and receipt entries give the same answer for every effect and evidence.
 */
#include "kova/search_module/module.h"

#include "kova/search/planning.h"
#include "kova/search/policy.h"

namespace kova::search_module {
namespace {

contracts::ReceiptVerification provider_receipt(const contracts::Evidence&) {
  return contracts::ReceiptVerification::ProviderReceipt;
}

core::EffectLane native_lane(const contracts::Effect&) {
  return core::EffectLane::Native;
}

const core::DomainModule kModule{
    .domain = contracts::ContractDomain::Web,
    .planner = &search::planning::plan_web_intent,
    .effect_builder = &search::planning::web_effect,
    .policy = &search::policy::judge,
    .store_local = false,
    .verification = &provider_receipt,
    .lane = &native_lane,
};

}  // namespace

// Every call returns a reference to the same constant object.
const core::DomainModule& module() noexcept {
  return kModule;
}

}  // namespace kova::search_module
