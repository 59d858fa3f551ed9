/*
 * Finds how the store executes and verifies a domain's effects, or null when it cannot do both.
 */
#include "kova/core/domain_registry.h"
#include "kova/store/effects.h"

namespace kova::store {

const EffectRoute* effect_route(const core::DomainRegistry& registry,
                                contracts::ContractDomain domain) noexcept {
  const core::DomainModule& module = registry.module(domain);
  const EffectRoute* route = module.store_route;
  // A half-filled route counts as none, so callers test one pointer before calling either
  // function.
  if (!module.store_local || route == nullptr || route->materialise == nullptr ||
      route->verify == nullptr) {
    return nullptr;
  }
  return route;
}

}  // namespace kova::store
