// What the node host takes from the coding lane (kova/node_code/install.h),
// which registers it once, at composition, before a scene host starts: the
// start of "kova-scene-code", and the executor of the code effects the host
// effects run. Without a registration the scene host's own "kova-scene-code"
// answers every job as an unsupported request and a code effect finds no
// lane.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include "kova/engine/ports.h"
#include "kova/node_runtime/channel.h"
#include "kova/store/sqlite_store.h"

namespace kova::engine {
class CodingStatePort;
}

namespace kova::node_host {

// The jobs and results on the worker's channels (scene_jobs.h).
struct SceneJob;
struct JobResult;

// A started "kova-scene-code": its thread, which the scene host joins at its
// stop, and the flag the host raises as it stops, not yet raised.
struct CodeWorkerStart {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> cancel;
};

struct CodingHooks {
  // Starts "kova-scene-code" serving `jobs` over `store`, its results sent
  // on `results`, with the settings of `data_dir`.
  std::expected<CodeWorkerStart, std::error_code> (*start_worker)(
      node_runtime::Receiver<SceneJob> jobs, node_runtime::Sender<JobResult> results,
      store::SqliteStore store, const std::filesystem::path& data_dir) = nullptr;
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

// The unsupported-request failure of a code job ("desktop.invalid_input");
// a job of another family gets a code result that carries nothing.
[[nodiscard]] JobResult unsupported_code_request(const SceneJob& job);

}  // namespace kova::node_host
