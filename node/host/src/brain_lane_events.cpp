#include "kova/node_host/brain_lane_events.h"

#include "brain_shape_log.h"
#include "kova/base/overloaded.h"
#include "kova/node_runtime/diag_log.h"

namespace kova::node_host::diag {

namespace {

using node_runtime::diag::BrainLocalFailure;
using node_runtime::diag::DialogueCloud;
using node_runtime::diag::LocalFailureReason;
using node_runtime::diag::PersonaEncoded;
using node_runtime::diag::ReadingMethod;
using node_runtime::diag::ReadingOutcome;
using node_runtime::diag::ScreenRead;
namespace ryx_outcome = node_runtime::diag::ryx_outcome;

LocalFailureReason reason_of(core::BrainError error) noexcept {
  switch (error) {
    case core::BrainError::Unavailable:
      return LocalFailureReason::Unavailable;
    case core::BrainError::Timeout:
      return LocalFailureReason::Timeout;
    case core::BrainError::Overloaded:
      return LocalFailureReason::Overloaded;
    case core::BrainError::Protocol:
      return LocalFailureReason::Protocol;
    case core::BrainError::Rejected:
      return LocalFailureReason::Rejected;
  }
  return LocalFailureReason::Rejected;
}

}  // namespace

brain_lane::LaneEventSink brain_lane_events() {
  return [](const std::filesystem::path& data_dir, const brain_lane::LaneEvent& event) {
    std::visit(
        base::Overloaded{
            [&](const brain_lane::DialogueCloudEvent& e) {
              ryx_outcome::write(data_dir, DialogueCloud{e.elapsed_ms, e.succeeded, e.cancelled});
            },
            [&](const brain_lane::LocalFailureEvent& e) {
              ryx_outcome::write(data_dir, BrainLocalFailure{reason_of(e.reason)});
            },
            [&](const brain::CompletionShape& shape) { record_completion_shape(data_dir, shape); },
            [&](const brain_lane::PersonaEncodedEvent& e) {
              ryx_outcome::write(data_dir, PersonaEncoded{e.ok, e.elapsed_ms});
            },
            [&](const brain_lane::ScreenReadingEvent& e) {
              ryx_outcome::write(data_dir,
                                 ScreenRead{static_cast<ReadingOutcome>(e.outcome), e.elapsed_ms,
                                            e.vision ? ReadingMethod::Vision : ReadingMethod::Ocr});
            },
        },
        event);
  };
}

}  // namespace kova::node_host::diag
