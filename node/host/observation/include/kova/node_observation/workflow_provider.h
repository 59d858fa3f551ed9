// The observation provider of the node's workflow runs: it decides nothing
// itself and holds no state; a social reading goes to the social reader and
// every other source (a window on this computer) to the native provider,
// and their answers come back unchanged.
//
//   NativeProvider native;
//   WorkflowObservationProvider provider(social_reader, &native);
//   auto seen = capture_under_grant(store, &provider, request, system_clock());
#pragma once

#include "kova/workflows/capture.h"

namespace kova::node_observation {

class WorkflowObservationProvider final : public workflows::capture::ObservationPort {
 public:
  // Either port may be null: its requests answer Unavailable. Both must
  // outlive the provider.
  WorkflowObservationProvider(workflows::capture::ObservationPort* social,
                              workflows::capture::ObservationPort* native) noexcept
      : social_(social), native_(native) {}

  [[nodiscard]] std::expected<workflows::capture::Captured, workflows::capture::RefusalReason>
  capture(const workflows::capture::CaptureRequest& request,
          const contracts::context::ObservationSource& source, std::uint32_t byte_budget) override;

 private:
  workflows::capture::ObservationPort* social_;
  workflows::capture::ObservationPort* native_;
};

}  // namespace kova::node_observation
