// Frames: how messages travel on the daemon's socket, in both directions.
//
//   offset 0: payload length L, unsigned 32-bit little-endian (payload only)
//   offset 4: L bytes of UTF-8 JSON, one envelope
//
// No magic, padding or checksum; the next frame starts at 4 + L. A payload of
// exactly kMaxFrameLen bytes is valid; a larger length is refused as soon as
// its four bytes are in, before any payload byte is awaited.
//
//   FrameBuffer in;
//   in.append(received);                       // bytes as they arrive
//   while (true) {
//     auto frame = in.decode_frame();
//     if (!frame) return close_connection();   // "frame too long"
//     if (!*frame) break;                      // need more bytes
//     handle(**frame);
//   }
//
// An outgoing frame is built once and shared: every connection queue and the
// event log hold references to the same bytes. The cutting of received bytes
// (FrameBuffer) is the wire library's, named here for the daemon's code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kova/wire/frame.h"

namespace kova::daemon {

// Frame cutting lives in the wire library, shared with the app's node link.
using wire::frame_header;
using wire::FrameBuffer;
using wire::FrameError;
using wire::kFrameHeaderLen;
using wire::kMaxFrameLen;
using wire::kReadBufferLen;
using wire::message;

// One complete outgoing frame (length prefix and payload), immutable and
// reference-counted; copies share the bytes.
class SharedFrame {
 public:
  SharedFrame() = default;

  // The frame of `payload`; none when it is longer than kMaxFrameLen.
  [[nodiscard]] static std::optional<SharedFrame> from_payload(std::string_view payload);

  // The whole frame, prefix included.
  [[nodiscard]] std::string_view bytes() const noexcept;
  // The payload, without the prefix.
  [[nodiscard]] std::string_view payload() const noexcept;
  [[nodiscard]] std::size_t size() const noexcept { return bytes_ ? bytes_->size() : 0; }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  // Two references to the same bytes.
  [[nodiscard]] bool same_bytes(const SharedFrame& other) const noexcept {
    return bytes_ == other.bytes_;
  }

 private:
  explicit SharedFrame(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}

  std::shared_ptr<const std::string> bytes_;
};

}  // namespace kova::daemon
