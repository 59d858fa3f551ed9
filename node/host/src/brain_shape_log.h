// Where the observed local planner's completion shapes go: the
// "brain_completion_shape" event of the diagnostics log.
//
//   const brain::ShapeRecorder record = diag::completion_shape_recorder();
//   brain::ObservedLocalPlanner observed(local_planner, record);
#pragma once

#include <filesystem>

#include "kova/brain/observed_planner.h"

namespace kova::node_host::diag {

// Appends the shape to the log of `data_dir`.
void record_completion_shape(const std::filesystem::path& data_dir,
                             const brain::CompletionShape& shape) noexcept;

// A recorder that finds the data folder for each completion and records
// nothing when there is none.
[[nodiscard]] brain::ShapeRecorder completion_shape_recorder();

}  // namespace kova::node_host::diag
