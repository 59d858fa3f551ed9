// What the node host takes from the coding lane (kova/node_code/install.h),
// which registers it once, at composition, before a scene host starts: the
// lane "kova-scene-code" serves, and the executor of the code effects the
// host effects run. Without a registration the worker serves a lane that
// answers every request as unsupported and a code effect finds no lane.
#pragma once

#include <memory>

#include "kova/engine/ports.h"
#include "kova/store/sqlite_store.h"

namespace kova::engine {
class CodingStatePort;
}

namespace kova::node_host {

class CodeLane;

struct CodingHooks {
  // The lane over `store` that the code worker serves.
  std::shared_ptr<CodeLane> (*serving_lane)(store::SqliteStore store) = nullptr;
  // Carries out a code effect on the calling thread.
  engine::ExecutionOutcome (*execute_effect)(const engine::PreparedEffect& prepared,
                                             const engine::EvidenceId& evidence_id,
                                             engine::Timestamp observed_at,
                                             engine::CodingStatePort* checkpoints) = nullptr;
};

// False when the hooks are incomplete or some were registered before.
bool register_coding_hooks(CodingHooks hooks) noexcept;
// The registered hooks; none before a registration.
[[nodiscard]] const CodingHooks* coding_hooks() noexcept;

}  // namespace kova::node_host
