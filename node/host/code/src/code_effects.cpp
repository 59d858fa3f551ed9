#include "code_effects.h"

#include <variant>

#include "kova/contracts/code.h"
#include "kova/contracts/envelope.h"
#include "kova/engine/coding_ports.h"
#include "kova/os/agent/owned_run.h"
#include "kova/os/native/executor.h"
#include "kova/os/native/handoff.h"

namespace kova::node_host::code_effects {

engine::ExecutionOutcome execute(const engine::PreparedEffect& prepared,
                                 const engine::EvidenceId& evidence_id,
                                 engine::Timestamp observed_at,
                                 engine::CodingStatePort* checkpoints) {
  const auto* effect = prepared.effect.as<contracts::coding::Effect>();
  if (effect == nullptr) {
    return engine::ExecutionOutcome::failed({contracts::OperationErrorCode::EffectMismatch, false});
  }
  const auto* run = std::get_if<contracts::coding::RunAgentEffect>(&effect->v);
  if (run != nullptr && run->provider == contracts::coding::AgentProvider::KovaRuvov) {
    return os::agent::owned::execute({.operation_id = prepared.operation_id,
                                      .effect_id = prepared.effect_id,
                                      .evidence_id = evidence_id,
                                      .observed_at = observed_at},
                                     *run, checkpoints);
  }
  os::native::SystemNativeHandoff handoff;
  return os::native::native_execution(prepared, handoff, evidence_id, observed_at);
}

}  // namespace kova::node_host::code_effects
