/*
 * Passes audio frames from one producer thread to one consumer thread without locks, overwriting
 * the oldest frame when full. Each slot has a stamp that is odd while it is written and even when
 * complete; take reads it before and after copying and discards a frame whose stamp changed.
 */
#include "kova/voice/frame_ring.h"

namespace kova::voice {

bool FrameRing::push(std::span<const std::int16_t, kFrameSamples> samples, std::uint64_t sequence,
                     std::uint64_t timestamp_ms) noexcept {
  const std::uint64_t position = head_.load(std::memory_order_relaxed);
  Slot& slot = slots_[position % kCapacity];
  // For position 5 the stamp is 11 during the write and 12 afterwards. Since it includes the
  // position, a later frame in the same slot cannot be mistaken for this one.
  slot.stamp.store(2 * position + 1, std::memory_order_relaxed);
  // Keeps the odd stamp ahead of the sample stores for a reader that sees any of them.
  std::atomic_thread_fence(std::memory_order_release);
  for (std::size_t i = 0; i < kFrameSamples; ++i) {
    slot.samples[i].store(samples[i], std::memory_order_relaxed);
  }
  slot.sequence.store(sequence, std::memory_order_relaxed);
  slot.timestamp_ms.store(timestamp_ms, std::memory_order_relaxed);
  slot.stamp.store(2 * position + 2, std::memory_order_release);
  head_.store(position + 1, std::memory_order_release);
  // The frame this slot held before was lost unless the consumer is past it.
  return position >= kCapacity && tail_.load(std::memory_order_acquire) <= position - kCapacity;
}

std::optional<RingFrame> FrameRing::take() noexcept {
  std::uint64_t position = tail_.load(std::memory_order_relaxed);
  for (;;) {
    const std::uint64_t head = head_.load(std::memory_order_acquire);
    if (position >= head) {
      // Position may have passed overwritten frames, so the progress is stored even though nothing
      // is returned.
      tail_.store(position, std::memory_order_release);
      return std::nullopt;
    }
    // Jumps to the oldest frame the ring can still hold.
    if (head - position > kCapacity) position = head - kCapacity;
    Slot& slot = slots_[position % kCapacity];
    const std::uint64_t before = slot.stamp.load(std::memory_order_acquire);
    if (before != 2 * position + 2) {
      ++position;  // overwritten meanwhile: its successor is older than anything newer
      continue;
    }
    RingFrame frame;
    for (std::size_t i = 0; i < kFrameSamples; ++i) {
      frame.samples[i] = slot.samples[i].load(std::memory_order_relaxed);
    }
    frame.sequence = slot.sequence.load(std::memory_order_relaxed);
    frame.timestamp_ms = slot.timestamp_ms.load(std::memory_order_relaxed);
    // Keeps the second stamp check behind the sample reads.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (slot.stamp.load(std::memory_order_relaxed) != before) {
      ++position;
      continue;
    }
    tail_.store(position + 1, std::memory_order_release);
    return frame;
  }
}

std::size_t FrameRing::size() const noexcept {
  const std::uint64_t head = head_.load(std::memory_order_acquire);
  const std::uint64_t tail = tail_.load(std::memory_order_acquire);
  // The two counters are read at different moments; this avoids a wrapped difference.
  if (tail >= head) return 0;
  return static_cast<std::size_t>(std::min<std::uint64_t>(head - tail, kCapacity));
}

}  // namespace kova::voice
