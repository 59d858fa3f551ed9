// What the image and video lanes share: the outcome of a gateway error, the
// recording and reporting of an execution, and the lanes' fixed errors.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>

#include "kova/engine/ports.h"
#include "kova/media/effects/outcome.h"
#include "kova/media/gateway/gateway.h"

namespace kova::media::effects::lane {

using contracts::OperationErrorCode;

inline constexpr engine::OperationError kEffectMismatch{OperationErrorCode::EffectMismatch, false};
inline constexpr engine::OperationError kNoGateway{OperationErrorCode::ExecutionFailed, false};
inline constexpr engine::OperationError kEvidenceMismatch{OperationErrorCode::EvidenceMismatch,
                                                          false};
inline constexpr engine::OperationError kArtifactMissing{OperationErrorCode::EvidenceMismatch,
                                                         true};
inline constexpr engine::OperationError kStorageFailed{OperationErrorCode::StorageUnavailable,
                                                       true};

// The recorded outcome of a gateway error.
[[nodiscard]] constexpr LaneOutcome outcome_of(gateway::GatewayError error) noexcept {
  switch (error) {
    case gateway::GatewayError::Refused:
      return LaneOutcome::Refused;
    case gateway::GatewayError::RateLimited:
      return LaneOutcome::RateLimited;
    case gateway::GatewayError::Unavailable:
      return LaneOutcome::Unavailable;
    case gateway::GatewayError::Failed:
    case gateway::GatewayError::TooLarge:
      break;
  }
  return LaneOutcome::Failed;
}

// The engine's answer to a gateway error: refusals certainly did nothing;
// after any other failure the provider may have made the artifact.
[[nodiscard]] inline engine::ExecutionOutcome answer_of(gateway::GatewayError error) {
  switch (error) {
    case gateway::GatewayError::Refused:
    case gateway::GatewayError::RateLimited:
    case gateway::GatewayError::Unavailable:
      return engine::ExecutionOutcome::failed({OperationErrorCode::ExecutionFailed, false});
    case gateway::GatewayError::Failed:
    case gateway::GatewayError::TooLarge:
      break;
  }
  return engine::ExecutionOutcome::unknown({OperationErrorCode::ExecutionFailed, true});
}

// Whole milliseconds since `started`, saturated; 0 when the clock went back.
[[nodiscard]] inline std::uint32_t elapsed_ms(std::chrono::steady_clock::time_point started) {
  const auto elapsed = std::chrono::steady_clock::now() - started;
  if (elapsed.count() < 0) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  if (ms > std::numeric_limits<std::uint32_t>::max())
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(ms);
}

// Records the outcome, then (outside the record's lock) tells the observer.
inline void settle(OutcomeRecord& record, OutcomeObserver* observer,
                   const contracts::Uuid& operation_id, LaneOutcome outcome,
                   std::chrono::steady_clock::time_point started) {
  record.record(operation_id, outcome);
  if (observer != nullptr) observer->report(outcome, elapsed_ms(started));
}

}  // namespace kova::media::effects::lane
