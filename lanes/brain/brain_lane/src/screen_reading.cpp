#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "granted_shared.h"
#include "kova/base/try.h"
#include "kova/base/utf8.h"
#include "kova/brain_lane/granted_context.h"

namespace kova::brain_lane {
namespace {

// 0 read; 2 when the reading ended unavailable or timed out; else 1.
std::uint8_t reading_outcome(const std::expected<ScreenReading, NodeFailure>& result) {
  if (result) return 0;
  const NodeFailure& failure = result.error();
  const bool context = failure.kind == static_cast<std::uint8_t>(NodeFailure::Kind::Context);
  if (context && (failure.detail == static_cast<std::uint8_t>(ContextRefusalReason::Unavailable) ||
                  failure.detail == static_cast<std::uint8_t>(ContextRefusalReason::TimedOut))) {
    return 2;
  }
  return 1;
}

std::expected<ScreenReading, NodeFailure> read_screen(const GrantHost& host,
                                                      const contracts::Uuid& grant_id,
                                                      std::uint8_t reading_kind) {
  if (reading_kind == kVisionReading) {
    return std::unexpected(NodeFailure::context(ContextRefusalReason::VisionUnavailable));
  }
  cx::Observation observation = TRY(granted::capture_material(host, grant_id));
  if (!base::utf8::is_valid(observation.payload().bytes)) {
    return std::unexpected(NodeFailure::desktop(brain::DesktopError::InvalidInput));
  }
  std::string text = observation.payload().bytes;
  cx::ObservationRecord record = observation.record();
  TRY(granted::recheck_record(host, record));
  return ScreenReading{std::move(observation), std::move(text), std::move(record)};
}

}  // namespace

std::expected<ScreenReading, NodeFailure> capture_screen_reading(const GrantHost& host,
                                                                 const BrainLaneState& lane,
                                                                 const contracts::Uuid& grant_id,
                                                                 std::uint8_t reading_kind) {
  const auto start = std::chrono::steady_clock::now();
  auto result = read_screen(host, grant_id, reading_kind);
  const std::uint64_t elapsed = elapsed_ms_since(start);
  emit(lane, ScreenReadingEvent{.outcome = reading_outcome(result),
                                .elapsed_ms = static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                    elapsed, std::numeric_limits<std::uint32_t>::max())),
                                .vision = reading_kind != 1});
  return result;
}

}  // namespace kova::brain_lane
