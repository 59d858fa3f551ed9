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

namespace {

// The payload length in a complete header at `p`.
std::uint32_t length_at(const char* p) noexcept {
  const auto* b = reinterpret_cast<const std::uint8_t*>(p);
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// Past this many bytes an emptied buffer gives its memory back.
constexpr std::size_t kKeptCapacity = 4 * kReadBufferLen;

}  // namespace

void FrameBuffer::append(std::string_view bytes) {
  // Taken bytes are dropped here, once per receive, rather than after every
  // frame: many small frames in one receive then cost one move, not one each.
  if (start_ > 0) {
    data_.erase(0, start_);
    start_ = 0;
  }
  data_.append(bytes);
  // A long frame begun: room for all of it at once, rather than the
  // doublings that would leave up to twice its size behind.
  if (data_.size() >= kFrameHeaderLen) {
    const std::uint32_t length = length_at(data_.data());
    if (length <= kMaxFrameLen && data_.capacity() < kFrameHeaderLen + length) {
      data_.reserve(kFrameHeaderLen + length);
    }
  }
}

std::expected<std::optional<std::string>, FrameError> FrameBuffer::decode_frame() {
  const std::size_t available = pending();
  if (available < kFrameHeaderLen) return std::nullopt;
  const std::uint32_t length = length_at(data_.data() + start_);
  if (length > kMaxFrameLen) return std::unexpected(FrameError::TooLong);
  if (available - kFrameHeaderLen < length) return std::nullopt;
  if (start_ == 0 && length > kReadBufferLen) {
    // A long frame in front: its bytes become the payload where they lie
    // (the length moved off the front), not a copy; what came behind it in
    // the last receive stays in the buffer.
    std::string payload = std::move(data_);
    data_ = payload.substr(kFrameHeaderLen + length);
    payload.resize(kFrameHeaderLen + length);
    payload.erase(0, kFrameHeaderLen);
    return payload;
  }
  std::string payload(data_, start_ + kFrameHeaderLen, length);
  start_ += kFrameHeaderLen + length;
  if (start_ == data_.size()) {
    if (data_.capacity() > kKeptCapacity) {
      // Swapped, not assigned: a string assigned an empty one keeps its memory.
      std::string().swap(data_);
    } else {
      data_.clear();
    }
    start_ = 0;
  }
  return payload;
}

std::expected<void, FrameError> FrameBuffer::at_end_of_stream() const noexcept {
  if (pending() == 0) return {};
  return std::unexpected(FrameError::UnexpectedEof);
}

}  // namespace kova::wire
