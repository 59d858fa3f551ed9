// The domain registry: one module value per domain, the one place the rest
// of the system asks what a domain plans, allows, stores and verifies.
//
// A domain defines its module in `domains/<name>/` as a value of static
// storage duration; the composition root registers it once, before anything
// plans or opens the store. A domain with nothing registered answers with its
// not-installed module: the planners and policies the core runs itself
// (image, video, content, automation drafts; calendar and phone policy), the
// domain's store-local fact, verification kind and lanes, and nothing else,
// so its intents are refused and its store-local effects are never written.
//
//   const core::DomainModule kModule{.domain = ContractDomain::Day, .planner = &plan, ...};
//   if (!core::register_domain(kModule)) stop();           // at start-up
//   const core::DomainModule& day = core::domain_module(ContractDomain::Day);
//
// A test that needs other modules adds them to a registry of its own and
// passes it where the process's would be read (core::plan, effect_for_plan,
// evaluate_policy, SqliteStore::with_effect_routes).
//
// Registration happens once at start-up; reads are safe from any thread.
#pragma once

#include <array>
#include <atomic>

#include "kova/contracts/capability.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/operation.h"
#include "kova/core/effect_lane.h"
#include "kova/core/planner.h"
#include "kova/core/policy.h"

namespace kova::store {
struct EffectRoute;
struct DomainTables;
}  // namespace kova::store

namespace kova::core {

// The lane of one of the domain's effects; called only with an effect of
// that domain.
using DomainLane = EffectLane (*)(const contracts::Effect& effect);

// How a domain's evidence is verified; called only with evidence of that
// domain.
using DomainVerification = contracts::ReceiptVerification (*)(const contracts::Evidence& evidence);

// What the system asks of one domain.
struct DomainModule {
  contracts::ContractDomain domain = contracts::ContractDomain::Day;
  // The planner and effect builder (see planner.h); null where the core
  // plans the domain itself or the effect is derived from the plan.
  DomainPlanner planner = nullptr;
  DomainEffectBuilder effect_builder = nullptr;
  // The domain's own policy (see policy.h).
  DomainPolicy policy = nullptr;
  // Whether the store itself executes and verifies the domain's effects.
  bool store_local = false;
  // The verification a successful receipt of the domain records.
  DomainVerification verification = nullptr;
  // The store's materialise and verify route; only for a store-local domain.
  const store::EffectRoute* store_route = nullptr;
  // The journal's check of the rows each operation wrote and the start-up
  // check of the domain's tables; only for a store-local domain.
  const store::DomainTables* store_tables = nullptr;
  // The host's lane of each of the domain's effects.
  DomainLane lane = nullptr;
};

class DomainRegistry {
 public:
  // The module of a domain with nothing registered.
  [[nodiscard]] static const DomainModule& not_installed(contracts::ContractDomain domain) noexcept;

  // Registers `module` for its domain; false, and nothing changed, when it
  // brings a planner or effect builder to a domain the core plans itself, a
  // policy to a domain the core judges itself, a store route or tables to a
  // domain that is not store-local, or lacks a verification or a lane.
  // `module` must outlive the registry.
  bool add(const DomainModule& module) noexcept;

  // The registered module, else the not-installed one.
  [[nodiscard]] const DomainModule& module(contracts::ContractDomain domain) const noexcept;

 private:
  std::array<std::atomic<const DomainModule*>, contracts::kContractDomainCount> modules_{};
};

// The process's registry.
[[nodiscard]] DomainRegistry& domain_registry() noexcept;

// Registers `module` in the process's registry; false, and nothing changed,
// when the registry refuses it.
bool register_domain(const DomainModule& module) noexcept;

// The process's module of `domain`.
[[nodiscard]] const DomainModule& domain_module(contracts::ContractDomain domain) noexcept;

}  // namespace kova::core
