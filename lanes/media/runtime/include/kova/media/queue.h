// The capture queue: a first-in first-out ring of session frames between
// the capture device and the near-end processing.
//
//   BoundedFrameQueue queue(64);
//   if (queue.is_full()) { /* overflow: do not read the device */ }
//   else queue.push(std::move(frame));
//
// The bound is a number the producer checks before it reads a frame; push
// itself never refuses.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include "kova/media/types.h"

namespace kova::media {

class BoundedFrameQueue {
 public:
  explicit BoundedFrameQueue(std::size_t capacity) : capacity_(capacity) {}

  // Appends at the back, whatever the length.
  void push(SessionFrame frame) { frames_.push_back(std::move(frame)); }
  // The frame at the front, or nothing when empty.
  [[nodiscard]] std::optional<SessionFrame> take();
  void clear() { frames_.clear(); }

  [[nodiscard]] std::size_t len() const noexcept { return frames_.size(); }
  [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }
  // The length has reached the bound: the producer must not read.
  [[nodiscard]] bool is_full() const noexcept { return frames_.size() >= capacity_; }

 private:
  std::deque<SessionFrame> frames_;
  std::size_t capacity_;
};

}  // namespace kova::media
