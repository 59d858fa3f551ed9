#include "kova/node_host/planning_context.h"

#include <limits>
#include <utility>

#include "kova/node_host/host_effects.h"
#include "kova/node_host/host_runtime.h"
#include "kova/node_runtime/diag_event.h"
#include "kova/node_runtime/diag_log.h"

namespace kova::node_host::host_effects {
namespace {

using contracts::Capability;

node_runtime::diag::ReadingOutcome reading_outcome(
    const engine::ExecutionOutcome& result) noexcept {
  if (std::holds_alternative<engine::ExecutionObserved>(result.v)) {
    return node_runtime::diag::ReadingOutcome::Succeeded;
  }
  if (std::holds_alternative<engine::ExecutionFailed>(result.v)) {
    return node_runtime::diag::ReadingOutcome::Failed;
  }
  return node_runtime::diag::ReadingOutcome::Unknown;
}

}  // namespace

PlanningContext planning_context(const contracts::Uuid& intent_id, contracts::Timestamp planned_at,
                                 HostBinding binding) {
  return PlanningContext{std::move(binding), derived_id(intent_id, "operation"),
                         derived_id(intent_id, "plan"), planned_at};
}

OperationReply status_by_intent(const engine::OperationEngine& engine,
                                const contracts::Uuid& intent_id, Refusal fallback) {
  auto status = engine.operation_status(engine::ByIntent{intent_id});
  if (!status) {
    const DesktopFailureKind kind = failure_kind(engine_failure_code(status.error()));
    return Refusal{2, static_cast<std::uint8_t>(kind)};
  }
  if (!status->has_value()) return fallback;
  return std::move(**status);
}

std::uint32_t elapsed_millis(std::chrono::steady_clock::time_point started,
                             std::chrono::steady_clock::time_point now) noexcept {
  if (started > now) return 0;
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count();
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  if (millis >= static_cast<std::int64_t>(kMax)) return kMax;
  return static_cast<std::uint32_t>(millis);
}

void emit_native_diag(Capability capability, const engine::ExecutionOutcome& result,
                      std::chrono::steady_clock::time_point started) noexcept {
  const std::uint32_t elapsed = elapsed_millis(started, std::chrono::steady_clock::now());
  const node_runtime::diag::ReadingOutcome outcome = reading_outcome(result);
  node_runtime::diag::DiagEvent event;
  switch (capability) {
    case Capability::AutomationScreenCapture:
      event = node_runtime::diag::ScreenCapture{outcome, elapsed};
      break;
    case Capability::WebBridgeConnect:
      event = node_runtime::diag::BrowserBridge{outcome, elapsed};
      break;
    case Capability::WebPageRead:
      event = node_runtime::diag::BrowserPageRead{outcome, elapsed};
      break;
    default:
      return;
  }
  const auto data_dir = host_runtime::desktop_data_dir();
  if (!data_dir) return;
  node_runtime::diag::ryx_outcome::write(*data_dir, event);
}

}  // namespace kova::node_host::host_effects
