// CapturePipeline: drives one microphone capture. start opens the device
// stream, read_one pulls at most one frame into a bounded queue after
// checking it against the configured format, stop closes the stream and
// empties the queue. Every call answers a status with a snapshot of the
// counters, or a refusal with the state and the last error.
//
//   CapturePipeline pipeline(mic, mic, {.sample_rate = 16000, .channels = 1,
//                                       .max_frame = 160, .queue_capacity = 64});
//   pipeline.start();
//   while (pipeline.read_one()->event == CaptureEvent::FrameQueued) use(*pipeline.take());
//
// States: 0 idle, 1 starting, 2 capturing, 3 overflowed, 5 released (the
// stream was no longer the pipeline's), 7 stopped, 8 failed. Failure
// codes: 7 to 10 for the port's read faults 0 to 3, 11 for another fault,
// 9 for a frame of another format, 17 when the clock went back; a failed
// start keeps the port's fault kind. Refusals: 0 start while active, 6
// start while frames are still queued, 1 read while not capturing, 3 stop
// while not active, 9 the capture failed, 8 the stream was released.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "kova/media/ports.h"
#include "kova/media/queue.h"

namespace kova::media {

// The capture queue's bound in the resident voice contour: 64 frames of
// 10 ms wait for the chain before a read is held back.
inline constexpr std::size_t kCaptureQueueFrames = 64;

struct CaptureConfig {
  std::optional<std::string> device;  // none: the default device
  std::uint32_t sample_rate = 16000;
  std::uint16_t channels = 1;
  std::size_t max_frame = 160;
  std::size_t queue_capacity = kCaptureQueueFrames;
};

struct CaptureSnapshot {
  std::optional<std::uint64_t> start_ms;
  std::optional<std::uint64_t> last_ms;
  std::uint64_t capture = 0;
  std::size_t queued = 0;
  std::uint64_t accepted = 0;
  std::uint64_t overflows = 0;
  std::uint8_t state = 0;
  std::uint8_t last_error = 0;
  friend bool operator==(const CaptureSnapshot&, const CaptureSnapshot&) = default;
};

enum class CaptureEvent : std::uint8_t { Started, FrameQueued, NoFrame, QueueFull, Stopped };

struct CaptureStatus {
  CaptureEvent event;
  CaptureSnapshot snapshot;
  friend bool operator==(const CaptureStatus&, const CaptureStatus&) = default;
};

struct CaptureRefusal {
  std::uint8_t kind;
  std::uint8_t state;
  std::uint8_t last_error;
  friend bool operator==(const CaptureRefusal&, const CaptureRefusal&) = default;
};

using CaptureResult = std::expected<CaptureStatus, CaptureRefusal>;

class CapturePipeline {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  CapturePipeline(
      DevicePort& device, FramePort& frames, CaptureConfig config,
      Clock clock = [] { return std::chrono::steady_clock::now(); });

  [[nodiscard]] CaptureResult start();
  [[nodiscard]] CaptureResult read_one();
  [[nodiscard]] CaptureResult stop();

  // The oldest queued frame record (its session is the capture number).
  [[nodiscard]] std::optional<SessionFrame> take() { return queue_.take(); }
  [[nodiscard]] CaptureSnapshot snapshot() const;

 private:
  [[nodiscard]] std::optional<CaptureRefusal> read_clock();
  [[nodiscard]] CaptureRefusal fail(std::uint8_t code);
  [[nodiscard]] CaptureRefusal refuse(std::uint8_t kind) const;
  // Stops the pipeline's stream if it is still the port's; else state 5.
  bool give_back_stream();

  DevicePort& device_;
  FramePort& frames_;
  CaptureConfig config_;
  Clock clock_;
  std::chrono::steady_clock::time_point made_at_;
  std::optional<std::uint64_t> stream_;
  BoundedFrameQueue queue_;
  std::optional<std::uint64_t> start_ms_;
  std::optional<std::uint64_t> last_ms_;
  std::uint64_t capture_ = 0;
  std::uint64_t accepted_ = 0;
  std::uint64_t overflows_ = 0;
  std::uint8_t state_ = 0;
  std::uint8_t last_error_ = 0;
};

}  // namespace kova::media
