#include "kova/node_host/dispatch_intent.h"

#include <utility>

#include "kova/engine/engine.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/host_engine.h"

namespace kova::node_host {
namespace {

// The code of a journal that answered no status after a dispatch.
constexpr std::uint16_t kStorageCode = 20;

std::unexpected<DispatchFailure> failed(const engine::EngineError& error) {
  return std::unexpected(DispatchFailure{engine_failure_code(error)});
}

}  // namespace

DispatchResult dispatch_intent(HostEffects& effects, const contracts::Intent& intent,
                               host_effects::PlanningContext context, core::DomainContext domain,
                               SystemRuntime::Clock clock,
                               std::optional<types::OperationOrigin> origin) {
  const contracts::Uuid intent_id = intent.intent_id();
  return with_host_engine(
      effects,
      [&](const engine::OperationEngine& engine) -> DispatchResult {
        if (auto kept = keep_stored_time(engine, context); !kept) return failed(kept.error());
        auto plan = host_core::services().plan(intent, context.for_domain(std::move(domain)));
        if (!plan) return failed(engine::EngineError::core(plan.error()));
        if (auto dispatched = engine.dispatch_plan(*plan, origin); !dispatched) {
          return failed(dispatched.error());
        }
        auto status = engine.operation_status(engine::ByIntent{intent_id});
        if (!status) return failed(status.error());
        if (!*status) return std::unexpected(DispatchFailure{kStorageCode, true});
        return **std::move(status);
      },
      clock);
}

DispatchResult dispatch_intent(const store::SqliteStore& store, const contracts::Intent& intent,
                               host_effects::PlanningContext context, core::DomainContext domain,
                               SystemRuntime::Clock clock,
                               std::optional<types::OperationOrigin> origin) {
  store::SqliteStore handle = store;
  HostEffects effects = HostEffects::create(handle);
  return dispatch_intent(effects, intent, std::move(context), std::move(domain), clock,
                         std::move(origin));
}

namespace projects {

DispatchResult dispatch_native(const store::SqliteStore& store,
                               const contracts::projects::Intent& intent, contracts::Timestamp at) {
  return dispatch_intent(
      store, contracts::Intent{intent},
      host_effects::planning_context(intent.intent_id(), at, host_effects::NoBinding{}),
      contracts::ContractDomain::Projects, &SystemRuntime::system_now,
      types::OperationOrigin::manual());
}

}  // namespace projects
}  // namespace kova::node_host
