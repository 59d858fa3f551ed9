/*
 * Turns a bundle folder into a ready planner, after asking for left-over llama servers to be
 * reaped. The shorter entry point looks up the desktop data directory and passes it on as an
 * optional path.
 */
#include "kova/brain/local_planner.h"

#include "kova/llama/server.h"
#include "kova/os/data_dir.h"

namespace kova::brain {

std::unique_ptr<llama::LlamaBrainPlanner> build_local_planner_in(
    const std::filesystem::path& bundle_folder,
    const std::optional<std::filesystem::path>& data_dir, llama::CancelFlag cancel) {
  std::optional<llama::BrainBundleConfig> config = llama::BrainBundleConfig::load(bundle_folder);
  // Checked first, so a folder without a loadable config gives null before anything is reaped.
  if (!config) return nullptr;
  (void)llama::reap_orphaned_servers(bundle_folder);
  std::optional<std::filesystem::path> guard;
  // Without a data directory the guard stays empty and only the folder-based reap above runs.
  if (data_dir) {
    guard = *data_dir / llama::kServerGuardFileName;
    (void)llama::reap_stale_server(*guard);
  }
  return std::make_unique<llama::LlamaBrainPlanner>(std::move(*config), std::move(guard),
                                                    std::move(cancel));
}

std::unique_ptr<llama::LlamaBrainPlanner> build_local_planner(
    const std::filesystem::path& bundle_folder, llama::CancelFlag cancel) {
  const auto data_dir = os::desktop_data_dir();
  return build_local_planner_in(
      bundle_folder, data_dir ? std::optional<std::filesystem::path>(*data_dir) : std::nullopt,
      std::move(cancel));
}

}  // namespace kova::brain
