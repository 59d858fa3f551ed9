#include "kova/node_observation/workflow_provider.h"

#include <variant>

namespace kova::node_observation {

std::expected<workflows::capture::Captured, workflows::capture::RefusalReason>
WorkflowObservationProvider::capture(const workflows::capture::CaptureRequest& request,
                                     const contracts::context::ObservationSource& source,
                                     std::uint32_t byte_budget) {
  workflows::capture::ObservationPort* port =
      std::holds_alternative<contracts::context::SocialSource>(source.value) ? social_ : native_;
  if (port == nullptr) return std::unexpected(workflows::capture::RefusalReason::Unavailable);
  return port->capture(request, source, byte_budget);
}

}  // namespace kova::node_observation
