#include "kova/projects_module/module.h"

#include <variant>

#include "kova/contracts/projects.h"
#include "kova/projects/planning.h"
#include "kova/projects/policy.h"
#include "kova/store/projects.h"

namespace kova::projects_module {
namespace {

contracts::ReceiptVerification transactional_projection(const contracts::Evidence&) {
  return contracts::ReceiptVerification::TransactionalProjection;
}

// An export writes a file outside the store.
core::EffectLane project_lane(const contracts::Effect& effect) {
  const auto* project = effect.as<contracts::projects::Effect>();
  return project != nullptr &&
                 std::holds_alternative<contracts::projects::ExportProjectEffect>(project->v)
             ? core::EffectLane::Native
             : core::EffectLane::Store;
}

core::EffectLane store_lane(const contracts::Effect&) {
  return core::EffectLane::Store;
}

const core::DomainModule kModule{
    .domain = contracts::ContractDomain::Projects,
    .planner = &projects::plan_projects_intent,
    .effect_builder = &projects::projects_effect,
    .policy = &projects::judge,
    .store_local = true,
    .verification = &transactional_projection,
    .store_route = &store::projects::route(),
    .store_tables = nullptr,
    .lane = &project_lane,
};

const core::DomainModule kDraftsModule{
    .domain = contracts::ContractDomain::AutomationAgents,
    .store_local = true,
    .verification = &transactional_projection,
    .store_route = &store::automation_drafts::route(),
    .store_tables = nullptr,
    .lane = &store_lane,
};

}  // namespace

const core::DomainModule& module() noexcept {
  return kModule;
}

const core::DomainModule& drafts_module() noexcept {
  return kDraftsModule;
}

}  // namespace kova::projects_module
