// The executor of code effects: the built-in agent's runs
// (`agent::owned::execute`) on their own road, every other code effect on
// the native request road through the system hand-off (terminals, worktrees,
// outside agents, verification and acceptance).
//
//   auto outcome = code_effects::execute(prepared, evidence_id, observed_at, &store);
//
// What each request came to decides the outcome: done gives the effect's
// evidence; a definite failure is "executionFailed" (or "entityNotFound"
// for a missing worktree or session), not recoverable; an outcome that
// cannot be told is "executionFailed", recoverable, and leaves the
// operation for the engine to settle.
#pragma once

#include "kova/engine/ports.h"

namespace kova::engine {
class CodingStatePort;
}

namespace kova::node_host::code_effects {

// Carries out the code effect of `prepared` on the calling thread (an agent
// run for up to 900 s). The built-in agent keeps its checkpoints through
// `checkpoints`; without one its runs are refused. Any other domain fails
// with "effectMismatch".
[[nodiscard]] engine::ExecutionOutcome execute(const engine::PreparedEffect& prepared,
                                               const engine::EvidenceId& evidence_id,
                                               engine::Timestamp observed_at,
                                               engine::CodingStatePort* checkpoints);

}  // namespace kova::node_host::code_effects
