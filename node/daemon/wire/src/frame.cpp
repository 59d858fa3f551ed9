#include "kova/wire/frame.h"

namespace kova::wire {

std::string_view message(FrameError error) noexcept {
  switch (error) {
    case FrameError::TooLong:
      return "frame too long";
    case FrameError::UnexpectedEof:
      return "unexpected end of file";
  }
  return "frame error";
}

std::array<std::uint8_t, kFrameHeaderLen> frame_header(std::uint32_t length) noexcept {
  return {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
          static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
}

std::optional<std::string> frame_bytes(std::string_view payload) {
  if (payload.size() > kMaxFrameLen) return std::nullopt;
  const auto header = frame_header(static_cast<std::uint32_t>(payload.size()));
  std::string bytes;
  bytes.reserve(kFrameHeaderLen + payload.size());
  for (const std::uint8_t b : header) bytes.push_back(static_cast<char>(b));
  bytes.append(payload);
  return bytes;
}

void FrameBuffer::append(std::string_view bytes) {
  // Taken bytes are dropped here, once per receive, rather than after every
  // frame: many small frames in one receive then cost one move, not one each.
  if (start_ > 0) {
    data_.erase(0, start_);
    start_ = 0;
  }
  data_.append(bytes);
}

std::expected<std::optional<std::string>, FrameError> FrameBuffer::next() {
  const std::size_t available = pending();
  if (available < kFrameHeaderLen) return std::nullopt;
  const auto* p = reinterpret_cast<const std::uint8_t*>(data_.data() + start_);
  const std::uint32_t length =
      static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
      (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  if (length > kMaxFrameLen) return std::unexpected(FrameError::TooLong);
  if (available - kFrameHeaderLen < length) return std::nullopt;
  std::string payload(data_, start_ + kFrameHeaderLen, length);
  start_ += kFrameHeaderLen + length;
  if (start_ == data_.size()) {
    data_.clear();
    start_ = 0;
  }
  return payload;
}

std::expected<void, FrameError> FrameBuffer::at_end_of_stream() const noexcept {
  if (pending() == 0) return {};
  return std::unexpected(FrameError::UnexpectedEof);
}

}  // namespace kova::wire
