/*
 * Holds one encoded frame in shared, unchanging storage, so the log and many queues can keep it
 * without copying its bytes.
 */
#include "kova/daemon/frame.h"

#include <utility>

namespace kova::daemon {

std::optional<SharedFrame> SharedFrame::from_payload(std::string_view payload) {
  std::optional<std::string> bytes = wire::frame_bytes(payload);
  if (!bytes) return std::nullopt;
  return SharedFrame(std::make_shared<const std::string>(std::move(*bytes)));
}

std::string_view SharedFrame::bytes() const noexcept {
  if (!bytes_) return {};
  return *bytes_;
}

std::string_view SharedFrame::payload() const noexcept {
  const std::string_view all = bytes();
  // Checked first, because substr throws when it starts past the end.
  return all.size() < kFrameHeaderLen ? std::string_view{} : all.substr(kFrameHeaderLen);
}

}  // namespace kova::daemon
