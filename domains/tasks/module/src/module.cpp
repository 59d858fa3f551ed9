#include "kova/tasks_module/module.h"

#include "kova/store/day_route.h"
#include "kova/store/effects.h"
#include "kova/tasks/planning.h"
#include "kova/tasks/policy.h"

namespace kova::tasks {
namespace {

contracts::ReceiptVerification transactional_projection(const contracts::Evidence&) {
  return contracts::ReceiptVerification::TransactionalProjection;
}

core::EffectLane store_lane(const contracts::Effect&) {
  return core::EffectLane::Store;
}

const store::EffectRoute kRoute{&store::materialise_day_effect, &store::verify_day_effect};

const core::DomainModule kModule{
    .domain = contracts::ContractDomain::Day,
    .planner = &day::plan_day_intent,
    .effect_builder = &day::day_effect,
    .policy = &judge,
    .store_local = true,
    .verification = &transactional_projection,
    .store_route = &kRoute,
    .lane = &store_lane,
};

}  // namespace

const core::DomainModule& module() noexcept {
  return kModule;
}

}  // namespace kova::tasks
