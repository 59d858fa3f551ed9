// Where the observed local planner's completion shapes go: the
// "brain_completion_shape" event of the diagnostics log. The brain lane
// hands each shape to its event sink (brain_lane_events), which lands here.
//
//   record_completion_shape(data_dir, shape);
#pragma once

#include <filesystem>

#include "kova/brain/observed_planner.h"

namespace kova::node_host::diag {

// Appends the shape to the log of `data_dir`.
void record_completion_shape(const std::filesystem::path& data_dir,
                             const brain::CompletionShape& shape) noexcept;

}  // namespace kova::node_host::diag
