// Day-task operations through the engine over the host's effects.
#include "kova/node_host/task_operations.h"

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "kova/contracts/envelope.h"
#include "kova/engine/engine.h"
#include "kova/local_domains/tasks.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/host_engine.h"
#include "kova/node_host/planning_context.h"
#include "kova/types/core_error.h"

namespace kova::node_host {
namespace {

using contracts::OperationError;
using contracts::OperationErrorCode;
using session::DomainOutcome;

// The error of an engine failure that leaves the operation where it was.
DomainOutcome refused(OperationErrorCode code, bool recoverable) {
  return DomainOutcome{OperationError{.code = code, .recoverable = recoverable}};
}

// How an engine error reads on the screens. Another run holding the
// operation is not a failure of this request: it is still running.
DomainOutcome engine_refusal(const engine::EngineError& error) {
  return std::visit(
      [](const auto& member) -> DomainOutcome {
        using Member = std::decay_t<decltype(member)>;
        if constexpr (std::is_same_v<Member, engine::EngineErrorCore>) {
          // A core error brings its own cause along, so it is translated instead of getting a
          // fixed code here.
          return DomainOutcome{types::operation_error(member.error)};
        } else if constexpr (std::is_same_v<Member, engine::EngineErrorJournal>) {
          // The only fixed refusal in this list marked recoverable; the others would meet the same
          // answer again.
          return refused(OperationErrorCode::StorageUnavailable, true);
        } else if constexpr (std::is_same_v<Member, engine::EngineErrorConfirmationExpired>) {
          return refused(OperationErrorCode::ConfirmationExpired, false);
        } else if constexpr (std::is_same_v<Member, engine::EngineErrorConfirmationStale>) {
          return refused(OperationErrorCode::ConfirmationStale, false);
        } else if constexpr (std::is_same_v<Member, engine::EngineErrorInFlight>) {
          return DomainOutcome{DomainOutcome::StillRunning{}};
        } else if constexpr (std::is_same_v<Member, engine::EngineErrorInvalidState>) {
          return refused(OperationErrorCode::InvalidStateTransition, false);
        } else {
          // Naming the last type makes a new kind of engine error fail the build here, where a
          // bare else would quietly report it as ExecutionFailed.
          static_assert(std::is_same_v<Member, engine::EngineErrorReceiptInvariant>);
          return refused(OperationErrorCode::ExecutionFailed, false);
        }
      },
      error.v);
}

}  // namespace

// Plans the request under its intent id, lets the engine run it, and turns the engine's outcome
// into what the screens show. Errors from either engine step go through engine_refusal, so an
// operation held by another run comes back as StillRunning and not as an error.
DomainOutcome dispatch_task_request(store::SqliteStore& store,
                                    const tasks::presentation::TaskRequest& request,
                                    const types::OperationOrigin& origin,
                                    contracts::Timestamp planned_at) {
  const contracts::Uuid& intent_id = request.intent.intent_id();
  return with_host_engine(store, [&](const engine::OperationEngine& engine) -> DomainOutcome {
    host_effects::PlanningContext context =
        host_effects::planning_context(intent_id, planned_at, host_effects::NoBinding{});
    // Has to come before the dispatch: the planner context and the operation id used below are
    // both taken from this same context.
    if (auto kept = keep_stored_time(engine, context); !kept) return engine_refusal(kept.error());

    const auto outcome = engine.dispatch_intent_with_origin(
        origin, contracts::Intent{request.intent},
        context.for_domain(core::DayContext{request.target.task_id, request.target.day_id}));
    if (!outcome) return engine_refusal(outcome.error());

    // Terminal means ended, not succeeded. The receipt's outcome is handed on as it is, and the
    // caller has to look at it.
    if (const auto* ended = std::get_if<engine::TerminalOutcome>(&outcome->v)) {
      // Read after the engine has ended the operation, so the projection shows the task as the
      // change left it. A failed read gives an empty task but still reports the outcome, because
      // the operation is already over.
      auto task = local_domains::Tasks(store).task(request.target.task_id);
      return DomainOutcome{DomainOutcome::Finished{
          .outcome = ended->receipt.outcome,
          .task = task ? *std::move(task) : std::nullopt,
      }};
    }
    if (std::holds_alternative<engine::AwaitingConfirmationOutcome>(outcome->v)) {
      // Hands out the operation id, so that the caller can tell which operation waits for its
      // confirmation.
      return DomainOutcome{DomainOutcome::AwaitingConfirmation{.operation = context.operation_id}};
    }
    return DomainOutcome{DomainOutcome::StillRunning{}};
  });
}

}  // namespace kova::node_host
