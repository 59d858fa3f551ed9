#include <cstddef>

#include "kova/store/effects.h"

namespace kova::store {

using contracts::ContractDomain;

bool EffectRoutes::is_store_local(ContractDomain domain) noexcept {
  switch (domain) {
    case ContractDomain::Day:
    case ContractDomain::KnowledgeMemory:
    case ContractDomain::Projects:
    case ContractDomain::CommunicationsMeetings:
    case ContractDomain::AutomationAgents:
    case ContractDomain::Work:
      return true;
    case ContractDomain::Calendar:
    case ContractDomain::Web:
    case ContractDomain::Machine:
    case ContractDomain::Code:
    case ContractDomain::Image:
    case ContractDomain::Video:
    case ContractDomain::Phone:
    case ContractDomain::Social:
    case ContractDomain::Content:
      return false;
  }
  return false;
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
  return materialisers_[index].load(std::memory_order_acquire);
}

EffectChecker EffectRoutes::checker(ContractDomain domain) const noexcept {
  const auto index = static_cast<std::size_t>(domain);
  if (index >= checkers_.size() || !is_store_local(domain)) return nullptr;
  return checkers_[index].load(std::memory_order_acquire);
}

EffectRoutes& installed_effect_routes() noexcept {
  static EffectRoutes routes;
  return routes;
}

}  // namespace kova::store
