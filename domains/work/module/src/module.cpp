/*
 * Gathers the planner, effect builder, policy and store hooks of the work domain into one constant
 * that module() hands out by reference.
 */
#include "kova/work_module/module.h"

#include "kova/store/work_memory.h"
#include "kova/work/operation.h"

namespace kova::work_module {
namespace {

contracts::ReceiptVerification work_verification(const contracts::Evidence&) {
  return contracts::ReceiptVerification::TransactionalProjection;
}

core::EffectLane work_lane(const contracts::Effect&) {
  return core::EffectLane::Store;
}

// The route and table addresses come from references the store returns, so the objects behind them
// must outlive this constant.
const core::DomainModule kModule{
    .domain = contracts::ContractDomain::Work,
    .planner = &work::operation::plan_work_intent,
    .effect_builder = &work::operation::work_effect,
    .policy = &work::operation::judge,
    .store_local = true,
    .verification = &work_verification,
    .store_route = &store::work_memory::route(),
    .store_tables = &store::work_memory::tables(),
    .lane = &work_lane,
};

}  // namespace

const core::DomainModule& module() noexcept {
  return kModule;
}

}  // namespace kova::work_module
