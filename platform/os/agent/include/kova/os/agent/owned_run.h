// Carrying out a coding-agent run with the built-in agent: the run's
// worktree leased, its checkpoint restored or begun, the run admitted among
// the process's agent runs, the model loop run to its end and that end
// turned into the engine's outcome.
//
//   auto outcome = agent::owned::execute(
//       {.operation_id = op, .effect_id = effect, .evidence_id = evidence, .observed_at = now},
//       payload, &store);
//   // observed: AgentRanEvidence with the summary as its last message
//   // failed: refused before anything ran; unknown: the worktree may hold partial changes
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "kova/contracts/code.h"
#include "kova/engine/ports.h"

namespace kova::engine {
class CodingStatePort;
}

namespace kova::os::agent {

class AgentRunRegistry;
struct ContributorSeams;

namespace owned {

// The ids the engine gave the effect and its evidence.
struct RunIds {
  contracts::OperationId operation_id;
  contracts::EffectId effect_id;
  contracts::EvidenceId evidence_id;
  contracts::Timestamp observed_at;
};

// Reached only from tests: another registry than the process's, and the
// loop's clock and trust.
struct RunSeams {
  AgentRunRegistry* registry = nullptr;
  const ContributorSeams* contributor = nullptr;
};

// The key of a run's checkpoint: the SHA-256 (lower-case hex) of the
// canonical worktree path, a NUL and the goal.
[[nodiscard]] std::string checkpoint_key(const std::filesystem::path& root, std::string_view goal);

// Runs the built-in agent for `payload` (whose provider is the built-in
// one) on the calling thread, for up to 900 s and the last request.
[[nodiscard]] engine::ExecutionOutcome execute(const RunIds& ids,
                                               const contracts::coding::RunAgentEffect& payload,
                                               engine::CodingStatePort* port,
                                               const RunSeams& seams = {});

}  // namespace owned
}  // namespace kova::os::agent
