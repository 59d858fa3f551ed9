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
// The daemon's server and the app's node link both cut frames this way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kova::wire {

// The largest payload accepted or sent.
inline constexpr std::size_t kMaxFrameLen = 4194304;
// The size of a connection's receive buffer, and the most asked of one receive.
inline constexpr std::size_t kReadBufferLen = 16384;
// The length prefix.
inline constexpr std::size_t kFrameHeaderLen = 4;

enum class FrameError : std::uint8_t {
  TooLong,        // "frame too long": the length field is above kMaxFrameLen
  UnexpectedEof,  // the peer closed inside a frame
};

[[nodiscard]] std::string_view message(FrameError error) noexcept;

// The four length bytes of a payload of `length` bytes.
[[nodiscard]] std::array<std::uint8_t, kFrameHeaderLen> frame_header(std::uint32_t length) noexcept;

// The whole frame of `payload` (prefix and payload); none when the payload
// is longer than kMaxFrameLen.
[[nodiscard]] std::optional<std::string> frame_bytes(std::string_view payload);

// A connection's accumulation buffer: bytes received and not yet taken as
// frames. It never holds more than one incomplete frame (at most
// 4 + kMaxFrameLen - 1 bytes) plus one receive, because `decode_frame` is always run
// to need-more before the next receive is appended.
class FrameBuffer {
 public:
  // Adds received bytes behind those held.
  void append(std::string_view bytes);

  // Takes the next whole frame from the front: its payload (a new string the
  // caller owns; empty for L = 0), none when more bytes are needed, or
  // TooLong once a length field above the limit is complete. A refused
  // length stays in front, so every later call refuses it again.
  [[nodiscard]] std::expected<std::optional<std::string>, FrameError> decode_frame();

  // Bytes held and not yet taken.
  [[nodiscard]] std::size_t pending() const noexcept { return data_.size() - start_; }
  // Bytes the buffer holds in memory, taken ones included (until the next append).
  [[nodiscard]] std::size_t held() const noexcept { return data_.size(); }
  // Bytes of memory the buffer keeps: room for a long frame once its length
  // is in, and, once emptied, no more than a few receives' worth.
  [[nodiscard]] std::size_t reserved() const noexcept { return data_.capacity(); }

  // What a clean end of stream means here: nothing when no frame was begun,
  // UnexpectedEof when part of a frame is pending.
  [[nodiscard]] std::expected<void, FrameError> at_end_of_stream() const noexcept;

 private:
  std::string data_;
  std::size_t start_ = 0;  // the first byte not yet taken
};

}  // namespace kova::wire
