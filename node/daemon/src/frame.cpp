#include "kova/daemon/frame.h"

#include <utility>

namespace kova::daemon {

std::optional<SharedFrame> SharedFrame::from_payload(std::string_view payload) {
  if (payload.size() > kMaxFrameLen) return std::nullopt;
  const auto header = frame_header(static_cast<std::uint32_t>(payload.size()));
  std::string bytes;
  bytes.reserve(kFrameHeaderLen + payload.size());
  for (const std::uint8_t b : header) bytes.push_back(static_cast<char>(b));
  bytes.append(payload);
  return SharedFrame(std::make_shared<const std::string>(std::move(bytes)));
}

std::string_view SharedFrame::bytes() const noexcept {
  if (!bytes_) return {};
  return *bytes_;
}

std::string_view SharedFrame::payload() const noexcept {
  const std::string_view all = bytes();
  return all.size() < kFrameHeaderLen ? std::string_view{} : all.substr(kFrameHeaderLen);
}

}  // namespace kova::daemon
