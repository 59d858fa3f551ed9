/*
 * Keeps one slot per contract domain for the module that serves it, on top of a fixed table of
 * what holds when no module is registered. Registration checks a module against the fixed entry of
 * its domain and then publishes its address; a lookup returns the published module or falls back
 * to that entry, so callers get a reference in either case. The slots hold addresses and not
 * copies, so a registered module has to outlive every lookup that may return it. Lookups may run
 * before, during or after registration.
 */
#include "kova/core/domain_registry.h"

#include <cstddef>
#include <utility>
#include <variant>

#include "built_in_domains.h"
#include "kova/contracts/machine.h"
#include "kova/contracts/phone.h"
#include "kova/contracts/projects.h"

namespace kova::core {

namespace c = contracts;
using c::ContractDomain;
using c::ReceiptVerification;

namespace {

// Ignores its argument so that a domain with one fixed kind of proof has the same function
// signature as machine_verification, which does look at the evidence.
ReceiptVerification transactional_projection(const c::Evidence&) {
  return ReceiptVerification::TransactionalProjection;
}

ReceiptVerification provider_receipt(const c::Evidence&) {
  return ReceiptVerification::ProviderReceipt;
}

// An organised file is proved by the store's projection of it; every other
// machine effect by the provider's receipt.
ReceiptVerification machine_verification(const c::Evidence& evidence) {
  // The result of as is dereferenced at once, so this function may be called only with evidence of
  // the machine domain.
  if (std::holds_alternative<c::machine::FileOrganizedEvidence>(
          evidence.as<c::machine::Evidence>()->v)) {
    return ReceiptVerification::TransactionalProjection;
  }
  return ReceiptVerification::ProviderReceipt;
}

// The lane is a template argument and not a parameter, so each instantiation is a plain function
// whose address fits the module's lane pointer.
template <EffectLane kLane>
EffectLane lane(const c::Effect&) {
  return kLane;
}

// A project export writes a file outside the store.
EffectLane projects_lane(const c::Effect& effect) {
  // The effect must belong to the projects domain, since the result of as is dereferenced
  // directly. Every alternative other than the export stays in the store lane, including one added
  // later.
  return std::holds_alternative<c::projects::ExportProjectEffect>(
             effect.as<c::projects::Effect>()->v)
             ? EffectLane::Native
             : EffectLane::Store;
}

EffectLane phone_lane(const c::Effect& effect) {
  return std::holds_alternative<c::phone::PhoneStoreWriteEffect>(effect.as<c::phone::Effect>()->v)
             ? EffectLane::PhoneStoreWrite
             : EffectLane::PhoneCall;
}

// The one place that states each domain's facts before any module is
// registered.
DomainModule not_installed_module(ContractDomain domain) {
  // Fields that a case does not set keep their defaults. Each case sets verification and lane, the
  // two members add also demands of a registered module. The switch has no default label, so a
  // compiler can warn when a new domain has no case.
  DomainModule module{.domain = domain};
  switch (domain) {
    case ContractDomain::Day:
    case ContractDomain::KnowledgeMemory:
    case ContractDomain::CommunicationsMeetings:
    case ContractDomain::Work:
      module.store_local = true;
      module.verification = &transactional_projection;
      module.lane = &lane<EffectLane::Store>;
      break;
    case ContractDomain::Projects:
      module.store_local = true;
      module.verification = &transactional_projection;
      module.lane = &projects_lane;
      break;
    // Planner and policy are both built in here, so add refuses a module for this domain that
    // brings a planner, an effect builder or a policy of its own.
    case ContractDomain::AutomationAgents:
      module.planner = &built_in::plan_draft;
      module.policy = &built_in::judge_draft;
      module.store_local = true;
      module.verification = &transactional_projection;
      module.lane = &lane<EffectLane::Store>;
      break;
    // Only the policy is built in: a registered module may still bring its own planner and effect
    // builder, but not a second policy.
    case ContractDomain::Calendar:
      module.policy = &built_in::judge_by_catalogue;
      module.verification = &provider_receipt;
      module.lane = &lane<EffectLane::Native>;
      break;
    case ContractDomain::Web:
    case ContractDomain::Code:
      module.verification = &provider_receipt;
      module.lane = &lane<EffectLane::Native>;
      break;
    case ContractDomain::Social:
      module.verification = &provider_receipt;
      module.lane = &lane<EffectLane::Social>;
      break;
    case ContractDomain::Machine:
      module.verification = &machine_verification;
      module.lane = &lane<EffectLane::Native>;
      break;
    case ContractDomain::Image:
      module.planner = &built_in::plan_image;
      module.policy = &built_in::judge_by_catalogue;
      module.verification = &provider_receipt;
      module.lane = &lane<EffectLane::Image>;
      break;
    case ContractDomain::Video:
      module.planner = &built_in::plan_video;
      module.policy = &built_in::judge_by_catalogue;
      module.verification = &provider_receipt;
      module.lane = &lane<EffectLane::Video>;
      break;
    case ContractDomain::Phone:
      module.policy = &built_in::judge_phone;
      module.verification = &provider_receipt;
      module.lane = &phone_lane;
      break;
    // The proof and the lane are independent facts: this domain runs in the native lane, yet its
    // effects are proved by the store's projection, and store_local is left unset.
    case ContractDomain::Content:
      module.planner = &built_in::plan_content;
      module.policy = &built_in::judge_content;
      module.verification = &transactional_projection;
      module.lane = &lane<EffectLane::Native>;
      break;
  }
  return module;
}

template <std::size_t... I>
std::array<DomainModule, c::kContractDomainCount> not_installed_modules(std::index_sequence<I...>) {
  return {not_installed_module(static_cast<ContractDomain>(I))...};
}

}  // namespace

const DomainModule& DomainRegistry::not_installed(ContractDomain domain) noexcept {
  static const std::array<DomainModule, c::kContractDomainCount> kModules =
      not_installed_modules(std::make_index_sequence<c::kContractDomainCount>{});
  // A value outside the enumeration is no domain: nothing is built in, nothing
  // store-local.
  static const DomainModule kNone{};
  // The unsigned index needs only an upper bound check; a negative value would wrap to a huge one
  // and also land on kNone.
  const auto index = static_cast<std::size_t>(domain);
  return index < kModules.size() ? kModules[index] : kNone;
}

// Returns false and leaves the slot as it was when the module is refused. A second accepted module
// for the same domain replaces the first.
bool DomainRegistry::add(const DomainModule& module) noexcept {
  if (static_cast<std::size_t>(module.domain) >= modules_.size()) return false;
  const DomainModule& built_in = not_installed(module.domain);
  const bool planned_here = built_in.planner != nullptr;
  // A module may not supply what is already built in, may not carry store routes or tables unless
  // it declares itself store-local, and must state its verification and lane. For example, an
  // Image module with an effect_builder is refused because Image has a built-in planner, while a
  // Web module may bring one.
  if ((planned_here && (module.planner != nullptr || module.effect_builder != nullptr)) ||
      (built_in.policy != nullptr && module.policy != nullptr) ||
      ((module.store_route != nullptr || module.store_tables != nullptr) && !module.store_local) ||
      module.verification == nullptr || module.lane == nullptr) {
    return false;
  }
  // The release store pairs with the acquire load in module(): a thread that sees the pointer also
  // sees the fields written before registration.
  modules_[static_cast<std::size_t>(module.domain)].store(&module, std::memory_order_release);
  return true;
}

const DomainModule& DomainRegistry::module(ContractDomain domain) const noexcept {
  const auto index = static_cast<std::size_t>(domain);
  // An index past the slots must not reach modules_; not_installed has its own bound check and
  // answers with the empty module.
  if (index >= modules_.size()) return not_installed(domain);
  const DomainModule* registered = modules_[index].load(std::memory_order_acquire);
  return registered != nullptr ? *registered : not_installed(domain);
}

// The registry is built on the first call, so code that registers from a static initialiser in
// another source file does not depend on the order in which files are initialised.
DomainRegistry& domain_registry() noexcept {
  static DomainRegistry registry;
  return registry;
}

bool register_domain(const DomainModule& module) noexcept {
  return domain_registry().add(module);
}

const DomainModule& domain_module(ContractDomain domain) noexcept {
  return domain_registry().module(domain);
}

}  // namespace kova::core
