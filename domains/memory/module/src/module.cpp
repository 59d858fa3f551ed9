/*
 * Fills one constant record of functions and flags through which the core plans, judges, verifies
 * and routes knowledge-memory work, and hands out a reference to it.
 */
#include "kova/memory_module/module.h"

#include "kova/memory/planning.h"
#include "kova/memory/policy.h"
#include "kova/store/knowledge_memory.h"

namespace kova::memory_module {
namespace {

contracts::ReceiptVerification transactional_projection(const contracts::Evidence&) {
  return contracts::ReceiptVerification::TransactionalProjection;
}

core::EffectLane store_lane(const contracts::Effect&) {
  return core::EffectLane::Store;
}

// Only the address of what route() returns is kept, so that object must live as long as this one.
const core::DomainModule kModule{
    .domain = contracts::ContractDomain::KnowledgeMemory,
    .planner = &memory::plan_knowledge_memory_intent,
    .effect_builder = &memory::knowledge_memory_effect,
    .policy = &memory::judge,
    .store_local = true,
    .verification = &transactional_projection,
    .store_route = &store::knowledge_memory::route(),
    .store_tables = nullptr,
    .lane = &store_lane,
};

}  // namespace

const core::DomainModule& module() noexcept {
  return kModule;
}

}  // namespace kova::memory_module
