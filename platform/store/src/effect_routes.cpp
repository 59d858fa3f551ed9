#include <cstddef>

#include "kova/core/domain_registry.h"
#include "kova/store/effects.h"

namespace kova::store {

using contracts::ContractDomain;

bool EffectRoutes::is_store_local(ContractDomain domain) noexcept {
  return core::domain_module(domain).store_local;
}

const EffectRoute* EffectRoutes::registered(ContractDomain domain) const noexcept {
  return from_registry_ ? core::domain_module(domain).store_route : nullptr;
}

bool EffectRoutes::install(ContractDomain domain, EffectRoute route) noexcept {
  if (!is_store_local(domain) || route.materialise == nullptr || route.verify == nullptr) {
    return false;
  }
  const auto index = static_cast<std::size_t>(domain);
  materialisers_[index].store(route.materialise, std::memory_order_release);
  checkers_[index].store(route.verify, std::memory_order_release);
  return true;
}

EffectMaterialiser EffectRoutes::materialiser(ContractDomain domain) const noexcept {
  const auto index = static_cast<std::size_t>(domain);
  if (index >= materialisers_.size() || !is_store_local(domain)) return nullptr;
  if (const EffectMaterialiser installed = materialisers_[index].load(std::memory_order_acquire)) {
    return installed;
  }
  const EffectRoute* route = registered(domain);
  return route != nullptr ? route->materialise : nullptr;
}

EffectChecker EffectRoutes::checker(ContractDomain domain) const noexcept {
  const auto index = static_cast<std::size_t>(domain);
  if (index >= checkers_.size() || !is_store_local(domain)) return nullptr;
  if (const EffectChecker installed = checkers_[index].load(std::memory_order_acquire)) {
    return installed;
  }
  const EffectRoute* route = registered(domain);
  return route != nullptr ? route->verify : nullptr;
}

EffectRoutes& installed_effect_routes() noexcept {
  static EffectRoutes routes{EffectRoutes::FromRegistry{}};
  return routes;
}

}  // namespace kova::store
