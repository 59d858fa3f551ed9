#include "brain_shape_log.h"

#include "kova/node_runtime/diag_log.h"
#include "kova/os/data_dir.h"

namespace kova::node_host::diag {

void record_completion_shape(const std::filesystem::path& data_dir,
                             const brain::CompletionShape& shape) noexcept {
  node_runtime::diag::ryx_outcome::write(
      data_dir, node_runtime::diag::BrainCompletionShape{.valid_json = shape.valid_json,
                                                         .fields = shape.fields,
                                                         .answer_chars = shape.answer_chars});
}

brain::ShapeRecorder completion_shape_recorder() {
  return [](const brain::CompletionShape& shape) {
    if (const auto data_dir = os::desktop_data_dir()) record_completion_shape(*data_dir, shape);
  };
}

}  // namespace kova::node_host::diag
