#include "brain_shape_log.h"

#include "kova/node_runtime/diag_log.h"

namespace kova::node_host::diag {

void record_completion_shape(const std::filesystem::path& data_dir,
                             const brain::CompletionShape& shape) noexcept {
  node_runtime::diag::ryx_outcome::write(
      data_dir, node_runtime::diag::BrainCompletionShape{.valid_json = shape.valid_json,
                                                         .fields = shape.fields,
                                                         .answer_chars = shape.answer_chars});
}

}  // namespace kova::node_host::diag
