// The operation engine over the node's effect ports, built for one call on
// the thread that runs it.
//
//   auto status = with_host_engine(store, [&](const engine::OperationEngine& engine) {
//     return engine.operation_status(engine::ByIntent{intent_id});
//   });
#pragma once

#include <expected>
#include <utility>

#include "kova/engine/engine.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/planning_context.h"
#include "kova/node_host/system_runtime.h"
#include "kova/store/sqlite_store.h"

namespace kova::node_host {

// Runs `work` with an engine over `effects`, its runtime on `clock`.
template <class Work>
auto with_host_engine(HostEffects& effects, Work&& work,
                      SystemRuntime::Clock clock = &SystemRuntime::system_now) {
  HostEngineRuntime runtime{clock};
  const engine::OperationEngine engine(effects.store(), effects, effects, runtime,
                                       host_core::services());
  return std::forward<Work>(work)(engine);
}

// Runs `work` with an engine over the host's effects on `store`
// (`HostEffects::create`), its runtime on `clock`.
template <class Work>
auto with_host_engine(store::SqliteStore& store, Work&& work,
                      SystemRuntime::Clock clock = &SystemRuntime::system_now) {
  HostEffects effects = HostEffects::create(store);
  return with_host_engine(effects, std::forward<Work>(work), clock);
}

// Runs `work` with an engine over the host's effects on `store` whose clock
// stands at `at`: what it runs is planned, carried out and recorded at that
// time.
template <class Work>
auto with_host_engine_at(store::SqliteStore& store, engine::Timestamp at, Work&& work) {
  HostEffects effects = HostEffects::create(store);
  HostEngineRuntime runtime{at};
  const engine::OperationEngine engine(effects.store(), effects, effects, runtime,
                                       host_core::services());
  return std::forward<Work>(work)(engine);
}

// An intent already in the journal is planned at the time stored with its
// plan, so that it plans the very operation the journal holds: `context`
// takes that time when there is one. The journal's failure otherwise.
inline engine::EngineResult<void> keep_stored_time(const engine::OperationEngine& engine,
                                                   host_effects::PlanningContext& context) {
  auto stored = engine.operation_plan(context.operation_id);
  if (!stored) return std::unexpected(stored.error());
  if (*stored) context.planned_at = (*stored)->planned_at();
  return {};
}

}  // namespace kova::node_host
