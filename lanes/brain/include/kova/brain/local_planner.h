// The brain lane's local planner for the admitted brain bundle.
//
//   auto planner = build_local_planner(bundle_folder, lane_flag);
//   if (!planner) return no_local_brain;
//
// Loads the bundle's configuration (none: no planner), ends the servers an
// earlier run left behind (orphans of the bundle's "llama-server", then the
// one the guard file names), and makes the planner with the guard file
// "brain-server.guard.json" in the data folder (no guard when the data
// folder cannot be found), no failures, a window of 120 s, a cool-down of
// 60 s and a limit of 3.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "kova/llama/planner.h"

namespace kova::brain {

[[nodiscard]] std::unique_ptr<llama::LlamaBrainPlanner> build_local_planner(
    const std::filesystem::path& bundle_folder, llama::CancelFlag cancel);

// The same with the data folder given (none: no guard file).
[[nodiscard]] std::unique_ptr<llama::LlamaBrainPlanner> build_local_planner_in(
    const std::filesystem::path& bundle_folder,
    const std::optional<std::filesystem::path>& data_dir, llama::CancelFlag cancel);

}  // namespace kova::brain
