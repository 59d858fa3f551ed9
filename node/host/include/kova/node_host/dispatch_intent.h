// The node's one road for a prepared intent: plan it, dispatch the plan
// through an engine over the host's effects and read back where its
// operation stands.
//
//   const auto context = host_effects::planning_context(intent_id, canonical_host_now(),
//                                                       host_effects::NoBinding{});
//   auto status = dispatch_intent(store, intent, context, core::WebContext{});
//   if (!status) return status.error().job();          // or .desktop()
//
// An intent the journal already holds is planned at the time stored with
// its plan, so a second call with the same intent id plans the very same
// operation and the engine answers it from the journal: one operation, one
// journal row. A plan the planner refuses never reaches the journal. The
// plan is dispatched without an origin unless the caller names one (the
// reviewed commands and the project intents are "manual"; the file move
// names none); nothing is retried.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "kova/contracts/envelope.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/projects.h"
#include "kova/contracts/timestamp.h"
#include "kova/core/planning_context.h"
#include "kova/node_host/create_task.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/planning_context.h"
#include "kova/node_host/system_runtime.h"
#include "kova/store/sqlite_store.h"
#include "kova/types/origin.h"

namespace kova::node_host {

// Why a dispatch gave no status: the engine's failure code (host_effects.h:
// 0 to 19 refusals, 20 storage, 25 in progress, ...). A status missing after
// a dispatch went through is code 20.
struct DispatchFailure {
  std::uint16_t engine_code = 0;
  bool missing_status = false;  // the dispatch went through; no status was found

  [[nodiscard]] JobError job() const noexcept { return job_error(engine_code); }
  [[nodiscard]] DesktopFailure desktop() const noexcept {
    return DesktopFailure{failure_kind(engine_code)};
  }
  friend bool operator==(const DispatchFailure&, const DispatchFailure&) = default;
};

using DispatchResult = std::expected<contracts::OperationStatusProjection, DispatchFailure>;

// Plans `intent` under `context` for `domain` and dispatches it through an
// engine over `effects`, its runtime on `clock`; the operation's status read
// by the intent id.
[[nodiscard]] DispatchResult dispatch_intent(
    HostEffects& effects, const contracts::Intent& intent, host_effects::PlanningContext context,
    core::DomainContext domain, SystemRuntime::Clock clock = &SystemRuntime::system_now,
    std::optional<types::OperationOrigin> origin = std::nullopt);

// As above over the host's effects for the environment's data folder
// (`HostEffects::create`) on a clone of `store`.
[[nodiscard]] DispatchResult dispatch_intent(
    const store::SqliteStore& store, const contracts::Intent& intent,
    host_effects::PlanningContext context, core::DomainContext domain,
    SystemRuntime::Clock clock = &SystemRuntime::system_now,
    std::optional<types::OperationOrigin> origin = std::nullopt);

namespace projects {

// A native project intent (the project screens' operations and exports, the
// discovery jobs' project intents) planned at `at` and dispatched as above
// over the host's effects, origin "manual". The same intent dispatched
// again is answered from the journal.
[[nodiscard]] DispatchResult dispatch_native(const store::SqliteStore& store,
                                             const contracts::projects::Intent& intent,
                                             contracts::Timestamp at);

}  // namespace projects
}  // namespace kova::node_host
