// The capture ports that the voice runtime implements over the microphone.
//
//   auto session = device.start_device({.sample_rate = 16000, .channels = 1});
//   auto read = frames.read_frame(*session, 160);   // a frame, nothing yet, or a fault
//   device.stop_device(*session);                    // later reads: DeviceFault::Gone
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "kova/media/types.h"

namespace kova::media {

// What a device port answers when it cannot do what was asked, numbered as
// the ports report them (kind 0 to 5).
enum class DeviceFault : std::uint8_t {
  Gone,         // 0: the stream reported an error, or no frame for 3 s
  Unavailable,  // 1: no default device, or the request chose another device
  Busy,         // 2: already running
  Unsupported,  // 3: the format or the caller's frame limit cannot be served
  Session,      // 4: not running, or another session's handle
  Io,           // 5: the device layer failed to describe, build or start the stream
};

// What a device or playback start asks for; implementations may read more
// from their own settings.
struct DeviceStart {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 1;
  std::optional<std::string> device;  // none: the system's default device
  friend bool operator==(const DeviceStart&, const DeviceStart&) = default;
};

class DevicePort {
 public:
  virtual ~DevicePort() = default;
  // A capture session handle. The microphone takes 16,000 Hz mono only and
  // refuses a second start while running (Busy).
  [[nodiscard]] virtual std::expected<std::uint64_t, DeviceFault> start_device(
      const DeviceStart& start) = 0;
  // Session when the device is not running under `session`; afterwards
  // every read with that session answers Gone.
  [[nodiscard]] virtual std::expected<void, DeviceFault> stop_device(std::uint64_t session) = 0;
};

class FramePort {
 public:
  virtual ~FramePort() = default;
  // One frame, nothing while no whole frame is ready, or a fault: Gone once
  // the session was stopped or no frame came for 3 s, Session for a handle
  // never started or another's, Unsupported for `max_samples` below 160 or
  // above 192,000. The microphone gives 160-sample 16,000 Hz mono frames with
  // sequence and time filled. The capture pipeline treats a frame of another rate or channel
  // count than it started with, or longer than `max_samples`, as a fault.
  [[nodiscard]] virtual std::expected<std::optional<AudioFrame>, DeviceFault> read_frame(
      std::uint64_t session, std::size_t max_samples) = 0;
};

}  // namespace kova::media
