// The coding lane's side of "kova-scene-code" (code_lane.h): the place
// jobs it runs, each on the handle of its work item, and the lane the code
// worker serves.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <system_error>

#include "code_worker.h"
#include "kova/node_code/code_lane.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/store/sqlite_store.h"

namespace kova::node_host::coding_lane {

// Runs one code job, on the handle of the job's work item when it names one.
[[nodiscard]] job_results::Code run_code_job(store::SqliteStore& store,
                                             const NativeCodeState& state, const SceneJob& job);

// The lane over `store` that the code worker serves.
[[nodiscard]] std::shared_ptr<CodeLane> serving_lane(store::SqliteStore store);

// Starts "kova-scene-code" over the serving lane of `store` (the coding
// hooks' start_worker).
[[nodiscard]] std::expected<CodeWorkerStart, std::error_code> start_worker(
    node_runtime::Receiver<SceneJob> jobs, node_runtime::Sender<JobResult> results,
    store::SqliteStore store, const std::filesystem::path& data_dir);

}  // namespace kova::node_host::coding_lane
