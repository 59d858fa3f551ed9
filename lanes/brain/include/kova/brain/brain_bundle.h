// The run configuration of the admitted brain bundle, read from its
// "brain.config.json" and checked against the folder.
//
//   std::optional<llama::BrainBundleConfig> config = load_brain_bundle(folder);
//   if (!config) return no_local_planner;
//
// The file (at most 16384 bytes) is an object with exactly the keys
// "schemaVersion" (1), "contextTokens" (at least 2048), "maxOutputTokens"
// (not 0), "threadsFull" (not 0), "batchSize" (at least 32), "toolPlanning"
// (true), "vision" (optional boolean), "modelFamily", "supportedLanguages"
// and "threadsCore" (type only), or the array of those ten values. The
// folder must hold a regular "llama-server", exactly one model file and at
// most one projector file. Every failure gives no configuration.
#pragma once

#include <filesystem>
#include <optional>

#include "kova/llama/bundle.h"

namespace kova::brain {

inline constexpr std::size_t kBrainConfigMaxBytes = 16384;

[[nodiscard]] std::optional<llama::BrainBundleConfig> load_brain_bundle(
    const std::filesystem::path& folder);

}  // namespace kova::brain
