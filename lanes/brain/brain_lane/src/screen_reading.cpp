/*
 * Turns a screen reading grant into text and logs how the reading ended. capture_screen_reading
 * times read_screen, which loads the grant and picks one of two ways: a picture told as text by a
 * vision answerer, or granted::capture_material. The picture way checks the grant, takes the
 * picture through PictureTextPort and admits the text as an observation, in that order, so a
 * refused grant leads to no picture. On both ways the text must be valid UTF-8 and the record is
 * rechecked before the reading is handed out.
 */
#include <algorithm>
#include <chrono>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "granted_shared.h"
#include "kova/base/base64.h"
#include "kova/base/try.h"
#include "kova/base/utf8.h"
#include "kova/brain_lane/brain_calls.h"
#include "kova/brain_lane/granted_context.h"
#include "kova/store/sqlite_store.h"

namespace kova::brain_lane {
namespace {

// 0 read; 2 when the reading ended unavailable or timed out; else 1.
std::uint8_t reading_outcome(const std::expected<ScreenReading, NodeFailure>& result) {
  if (result) return 0;
  const NodeFailure& failure = result.error();
  // detail is a bare number that is read here as a ContextRefusalReason, so kind has to be Context
  // before the comparison means anything.
  const bool context = failure.kind == static_cast<std::uint8_t>(NodeFailure::Kind::Context);
  if (context && (failure.detail == static_cast<std::uint8_t>(ContextRefusalReason::Unavailable) ||
                  failure.detail == static_cast<std::uint8_t>(ContextRefusalReason::TimedOut))) {
    return 2;
  }
  return 1;
}

namespace capture = workflows::capture;

// The window's picture told as text by the vision answerer; only the text
// is kept.
class PictureTextPort final : public capture::ObservationPort {
 public:
  PictureTextPort(const WindowImageReader& reader, VisionAnswerer answerer)
      : reader_(reader), answerer_(std::move(answerer)) {}

  std::expected<capture::Captured, capture::RefusalReason> capture(
      const capture::CaptureRequest&, const cx::ObservationSource& source,
      std::uint32_t byte_budget) override {
    // The picture gets the general limit, not byte_budget: the budget bounds the text that is
    // kept, and a PNG may well be larger than that.
    auto image = granted::read_window_image(reader_, source, cx::kMaxByteLimit);
    if (!image) return std::unexpected(image.error());
    auto text = answerer_(image->png);
    // The cast carries the number over as it is, so both enums must give the same number to the
    // same reason.
    if (!text) return std::unexpected(static_cast<capture::RefusalReason>(text.error()));
    // size() counts bytes, and a long text is refused, not cut. With a budget of 100, sixty
    // Cyrillic letters take 120 bytes in UTF-8 and end as TooLarge.
    if (text->size() > byte_budget) return std::unexpected(capture::RefusalReason::TooLarge);
    return capture::Captured{source, *std::move(text), false};
  }

 private:
  // Held by reference, so the reader must outlive the port; picture_reading passes the host's own.
  const WindowImageReader& reader_;
  VisionAnswerer answerer_;
};

std::expected<cx::Observation, NodeFailure> refused(capture::RefusalReason reason) {
  return std::unexpected(NodeFailure::context(granted::reason_of(reason)));
}

// The text of the grant's window told from its picture. Only a grant for
// the window's image allows the picture to be taken.
std::expected<cx::Observation, NodeFailure> picture_reading(const GrantHost& host,
                                                            const BrainLaneState& lane,
                                                            const cx::ContextGrant& grant) {
  const capture::CaptureRequest request{grant.grant_id(), grant.revision(), grant.byte_limit(),
                                        grant.consumer(), grant.purpose()};
  const contracts::Timestamp started = host.clock();
  auto checked = capture::check_context_grant(host.store, request, started);
  if (!checked) return refused(checked.error());
  // One limit comes from the grant read earlier, the other from the grant the check returned. The
  // smaller binds: 4096 and 1024 give 1024.
  const std::uint32_t budget = std::min(request.requested_byte_limit, checked->grant.byte_limit());
  if (budget == 0) return refused(capture::RefusalReason::Denied);
  if (!std::holds_alternative<contracts::machine::WindowRef>(checked->grant.source().value)) {
    return refused(capture::RefusalReason::StaleTarget);
  }
  // An answerer set on the host wins; the lane's own is the fallback and refers to the lane, which
  // outlives this local port.
  PictureTextPort port(host.read_window_image,
                       host.model.vision ? host.model.vision : lane_vision_answerer(lane));
  auto captured = port.capture(request, checked->grant.source(), budget);
  if (!captured) return refused(captured.error());
  // checked is moved from here, so its source and limit have to be used before this line. started
  // is the time the grant was checked, not the time the picture was done.
  const capture::GrantedCapture admitted{*std::move(checked), budget, request.consumer,
                                         request.purpose, started};
  auto observation = capture::admit_observation_grant(host.store, *std::move(captured), admitted,
                                                      cx::ReadingMethod::DocumentOcr, host.clock);
  if (!observation) return refused(observation.error());
  TRY(check_observation(host, *observation));
  return std::move(*observation);
}

std::expected<ScreenReading, NodeFailure> read_screen(const GrantHost& host,
                                                      const BrainLaneState& lane,
                                                      const contracts::Uuid& grant_id,
                                                      std::uint8_t reading_kind) {
  if (reading_kind == kVisionReading) {
    return std::unexpected(NodeFailure::context(ContextRefusalReason::VisionUnavailable));
  }
  const cx::ContextGrant grant = TRY(granted::read_grant(host, grant_id));
  // The picture is taken only when the host brings no material of its own and the grant is for a
  // screen reading.
  auto read = host.material == nullptr && grant.data_kind() == cx::DataKind::ScreenReading
                  ? picture_reading(host, lane, grant)
                  : granted::capture_material(host, grant_id);
  cx::Observation observation = TRY(std::move(read));
  if (!base::utf8::is_valid(observation.payload().bytes)) {
    return std::unexpected(NodeFailure::desktop(brain::DesktopError::InvalidInput));
  }
  // Text and record are copied out because observation itself is moved into the result below.
  std::string text = observation.payload().bytes;
  cx::ObservationRecord record = observation.record();
  TRY(granted::recheck_record(host, record));
  return ScreenReading{std::move(observation), std::move(text), std::move(record)};
}

}  // namespace

VisionAnswerer lane_vision_answerer(const BrainLaneState& lane) {
  // The lambda keeps a reference to the lane, so the answerer must not be called after the lane is
  // gone.
  return [&lane](std::string_view png) -> std::expected<std::string, ContextRefusalReason> {
    if (png.empty()) return std::unexpected(ContextRefusalReason::Unavailable);
    const std::string screen = base::base64_encode(
        std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
    auto answer = screen_vision_answer(lane, screen);
    if (answer) return *std::move(answer);
    // Both reasons count as outcome 2 in reading_outcome, so a busy model and an absent answer
    // look alike in the event.
    return std::unexpected(answer.error() == VisionUnanswered::Busy
                               ? ContextRefusalReason::TimedOut
                               : ContextRefusalReason::Unavailable);
  };
}

std::expected<ScreenReading, NodeFailure> capture_screen_reading(const GrantHost& host,
                                                                 const BrainLaneState& lane,
                                                                 const contracts::Uuid& grant_id,
                                                                 std::uint8_t reading_kind) {
  const auto start = std::chrono::steady_clock::now();
  auto result = read_screen(host, lane, grant_id, reading_kind);
  const std::uint64_t elapsed = elapsed_ms_since(start);
  // The event is emitted for failures too. A time past 4294967295 ms, about 49.7 days, is held at
  // that value instead of wrapping round to a small one. Reading kind 1 is logged as vision false,
  // any other kind as true.
  emit(lane, ScreenReadingEvent{.outcome = reading_outcome(result),
                                .elapsed_ms = static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                    elapsed, std::numeric_limits<std::uint32_t>::max())),
                                .vision = reading_kind != 1});
  return result;
}

}  // namespace kova::brain_lane
