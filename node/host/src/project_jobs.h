// The project jobs of "kova-scene-host" (see jobs.h).
#pragma once

#include "kova/node_host/scene_jobs.h"
#include "kova/store/sqlite_store.h"

namespace kova::node_host {

// Runs one project job on the store: the reads under the store's lock, the
// operations through the engine over the host's effects.
[[nodiscard]] job_results::Project run_project_job(const JobKey& key, store::SqliteStore& store,
                                                   const scene_jobs::Project& job);

}  // namespace kova::node_host
