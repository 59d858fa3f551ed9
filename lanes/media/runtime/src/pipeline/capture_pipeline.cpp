/*
 * Drives one capture at a time from a microphone device into a bounded queue of session frames. A
 * start opens the device stream, each read moves at most one frame from the device to the queue,
 * and a stop closes the stream and empties the queue. All three share the state number, the held
 * stream handle and a millisecond clock that must not run backwards, and they answer with either a
 * snapshot or a numbered refusal. A fault on the way gives the stream back and drops the queued
 * frames, after which a new start is needed.
 */
#include "kova/media/capture_pipeline.h"

#include <limits>

namespace kova::media {
namespace {

constexpr std::uint8_t kIdle = 0;
constexpr std::uint8_t kStarting = 1;
constexpr std::uint8_t kCapturing = 2;
constexpr std::uint8_t kOverflowed = 3;
constexpr std::uint8_t kReleased = 5;
constexpr std::uint8_t kStopped = 7;
constexpr std::uint8_t kFailed = 8;
// A new pipeline's state is zero: idle.
static_assert(kIdle == 0);

// Stops at the largest value instead of wrapping to 0.
void bump(std::uint64_t& counter) {
  if (counter != std::numeric_limits<std::uint64_t>::max()) ++counter;
}

bool active(std::uint8_t state) {
  return state >= kStarting && state <= kReleased;
}

}  // namespace

// Members are initialised in the order the class declares them, so config_ and clock_ must be
// declared before queue_ and made_at_, which read them.
CapturePipeline::CapturePipeline(DevicePort& device, FramePort& frames, CaptureConfig config,
                                 Clock clock)
    : device_(device),
      frames_(frames),
      config_(std::move(config)),
      clock_(std::move(clock)),
      made_at_(clock_()),
      queue_(config_.queue_capacity) {}

CaptureSnapshot CapturePipeline::snapshot() const {
  return {start_ms_, last_ms_, capture_, queue_.len(), accepted_, overflows_, state_, last_error_};
}

CaptureRefusal CapturePipeline::refuse(std::uint8_t kind) const {
  return {kind, state_, last_error_};
}

// False only when the device answers Session, so the handle is not ours any more. The handle is
// forgotten either way, so a later stop from the released state finds nothing to close and
// succeeds.
bool CapturePipeline::give_back_stream() {
  if (!stream_) return true;
  const auto stopped = device_.stop_device(*stream_);
  stream_.reset();
  if (stopped || stopped.error() != DeviceFault::Session) return true;
  state_ = kReleased;
  return false;
}

CaptureRefusal CapturePipeline::fail(std::uint8_t code) {
  queue_.clear();
  if (give_back_stream()) {
    state_ = kFailed;
    last_error_ = code;
    return refuse(9);
  }
  last_error_ = code;
  return refuse(8);
}

std::optional<CaptureRefusal> CapturePipeline::read_clock() {
  const auto now = clock_();
  const std::uint64_t ms =
      now < made_at_
          ? 0
          : static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(now - made_at_).count());
  // An equal time passes: after 120 ms, 120 is accepted and 119 fails the capture.
  if (last_ms_ && ms < *last_ms_) return fail(17);
  last_ms_ = ms;
  return std::nullopt;
}

CaptureResult CapturePipeline::start() {
  if (active(state_)) return std::unexpected(refuse(0));
  if (queue_.len() > 0) return std::unexpected(refuse(6));
  if (auto refused = read_clock()) return std::unexpected(*refused);
  state_ = kStarting;
  start_ms_ = last_ms_;
  bump(capture_);
  accepted_ = 0;
  overflows_ = 0;
  const auto session =
      device_.start_device({config_.sample_rate, config_.channels, config_.device});
  if (!session) {
    state_ = kFailed;
    last_error_ = static_cast<std::uint8_t>(session.error());
    return std::unexpected(refuse(9));
  }
  stream_ = *session;
  state_ = kCapturing;
  return CaptureStatus{CaptureEvent::Started, snapshot()};
}

CaptureResult CapturePipeline::read_one() {
  if (state_ != kCapturing && state_ != kOverflowed) return std::unexpected(refuse(1));
  if (auto refused = read_clock()) return std::unexpected(*refused);
  // Checked before the device is read, so no frame is taken that has no place. The state returns
  // to capturing on the next call that finds room.
  if (queue_.is_full()) {
    state_ = kOverflowed;
    bump(overflows_);
    return CaptureStatus{CaptureEvent::QueueFull, snapshot()};
  }
  state_ = kCapturing;
  auto read = frames_.read_frame(*stream_, config_.max_frame);
  if (!read) {
    // Device faults 0 to 3 become codes 7 to 10; Session and Io share 11.
    const auto kind = static_cast<std::uint8_t>(read.error());
    return std::unexpected(fail(kind <= 3 ? static_cast<std::uint8_t>(7 + kind) : 11));
  }
  if (!*read) return CaptureStatus{CaptureEvent::NoFrame, snapshot()};
  AudioFrame& frame = **read;
  if (frame.sample_rate != config_.sample_rate || frame.channels != config_.channels ||
      frame.samples.size() > config_.max_frame) {
    return std::unexpected(fail(9));
  }
  bump(accepted_);
  // Tagged with the pipeline's own capture number, not the device's handle.
  queue_.push(SessionFrame{.frame = std::move(frame), .session = capture_});
  return CaptureStatus{CaptureEvent::FrameQueued, snapshot()};
}

CaptureResult CapturePipeline::stop() {
  if (state_ < kStarting || state_ > 6) return std::unexpected(refuse(3));
  if (auto refused = read_clock()) return std::unexpected(*refused);
  // Released to its new owner, the stream is no longer ours to close; the
  // frames already queued stay for the consumer.
  if (!give_back_stream()) return std::unexpected(refuse(8));
  queue_.clear();
  state_ = kStopped;
  return CaptureStatus{CaptureEvent::Stopped, snapshot()};
}

}  // namespace kova::media
