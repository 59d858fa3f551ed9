// The executor of code effects: terminals on the process's terminal
// registry, worktrees with git, outside agents and verification commands
// on the process's agent run registry, acceptance by fast-forward, and the
// built-in agent's runs (`agent::owned::execute`).
//
//   auto outcome = code_effects::execute(prepared, evidence_id, observed_at, &store);
//
// What each request came to decides the outcome: done gives the effect's
// evidence; a definite failure is "executionFailed" (or "entityNotFound"
// for a missing worktree or session), not recoverable; an outcome that
// cannot be told is "executionFailed", recoverable, and leaves the
// operation for the engine to settle. A verification runs in a detached
// copy of the commit acceptance would produce, under the worktree's lease,
// and the copy is removed on every path.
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
