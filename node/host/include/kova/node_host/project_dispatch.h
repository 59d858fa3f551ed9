// A native project intent through the engine: the project screens'
// operations and exports, and the discovery jobs' project intents.
#pragma once

#include "kova/contracts/projects.h"
#include "kova/contracts/timestamp.h"
#include "kova/node_host/dispatch_intent.h"
#include "kova/store/sqlite_store.h"

namespace kova::node_host::projects {

// Plans the project intent at `at` (the operation and plan ids derived from
// its intent id) and dispatches it through the engine over the host's
// effects, origin "manual": the status of its operation, or why there is
// none. The same intent dispatched again is answered from the journal.
[[nodiscard]] DispatchResult dispatch_native(const store::SqliteStore& store,
                                             const contracts::projects::Intent& intent,
                                             contracts::Timestamp at);

}  // namespace kova::node_host::projects
