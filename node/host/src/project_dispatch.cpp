#include "kova/node_host/project_dispatch.h"

#include "kova/node_host/host_effects.h"
#include "kova/node_host/planning_context.h"
#include "kova/types/origin.h"

namespace kova::node_host::projects {

DispatchResult dispatch_native(const store::SqliteStore& store,
                               const contracts::projects::Intent& intent, contracts::Timestamp at) {
  return dispatch_intent(
      store, contracts::Intent{intent},
      host_effects::planning_context(intent.intent_id(), at, host_effects::NoBinding{}),
      contracts::ContractDomain::Projects, &SystemRuntime::system_now,
      types::OperationOrigin::manual());
}

}  // namespace kova::node_host::projects
