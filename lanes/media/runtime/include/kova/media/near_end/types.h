// The near-end graph's processed microphone frame.
#pragma once

#include <cstdint>

#include "kova/media/types.h"

namespace kova::media::near_end {

// A processed frame with its session and the publisher's marker, which
// travels unchanged with every copy (the resident voice graph publishes
// every frame with the marker false).
struct ProcessedNearEndFrame {
  AudioFrame frame;
  std::uint64_t session = 0;
  bool marker = false;

  // An independent copy for a second consumer: its own sample array of the
  // same length, every other field equal.
  [[nodiscard]] ProcessedNearEndFrame duplicate_bounded() const;

  friend bool operator==(const ProcessedNearEndFrame&, const ProcessedNearEndFrame&) = default;
};

}  // namespace kova::media::near_end
