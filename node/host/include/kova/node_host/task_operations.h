// One day-task operation (a state change, a due change, a deletion, an edit)
// run through the operation engine over the host's effects, and how it came
// back as the node's screens read it.
//
//   session::DomainOutcome done = dispatch_task_request(
//       store, request, types::OperationOrigin::manual(), host_effects::canonical_host_now());
//
// Identifiers derive from the intent id as for every host dispatch
// (operation uuid5(intent, "operation"), plan uuid5(intent, "plan")); the
// request's target names the task and day the operation is planned for.
// A request whose operation is already in the journal is planned again at
// the time stored with it, so the same request sent twice is answered from
// the journal and never applied a second time.
//
// Outcomes:
//   the operation ended           -> Finished: its receipt's outcome and the
//                                    task as it stands after it (none when it
//                                    is gone or cannot be read);
//   it awaits confirmation        -> AwaitingConfirmation: its operation id;
//   it is scheduled, or another
//   run holds it                  -> StillRunning;
//   the engine refused or failed  -> the OperationError it reports (below).
// An engine error becomes the error of its failure code (host_effects.h
// `engine_failure_code`): a planning or policy refusal keeps its own
// OperationError; a journal failure is "storageUnavailable" (recoverable);
// an expired confirmation "confirmationExpired", a stale one
// "confirmationStale", an operation in a state that allows no such step
// "invalidStateTransition", a receipt that breaks its invariants
// "executionFailed".
#pragma once

#include "kova/contracts/timestamp.h"
#include "kova/session/task_forms.h"
#include "kova/store/sqlite_store.h"
#include "kova/tasks/presentation.h"
#include "kova/types/origin.h"

namespace kova::node_host {

// Runs `request` on the caller's thread with `origin`, planned at
// `planned_at` (whole milliseconds, UTC) unless the journal already holds
// its operation. The store's connection lock is held only by the engine's
// own journal calls and the task read afterwards.
[[nodiscard]] session::DomainOutcome dispatch_task_request(
    store::SqliteStore& store, const tasks::presentation::TaskRequest& request,
    const types::OperationOrigin& origin, contracts::Timestamp planned_at);

}  // namespace kova::node_host
