// FrameRing: a fixed ring of 64 frames of 160 samples between one real-time
// producer and one consumer. A push never waits: into a full ring it
// overwrites the oldest frame and says so. A take never waits either.
//
//   FrameRing ring;
//   if (ring.push(samples, seq, at_ms)) ++evicted;   // the oldest was lost
//   if (auto frame = ring.take()) use(frame->samples);
//
// Each slot carries its position's sequence number; a consumer that finds
// its slot rewritten while copying skips ahead to the oldest frame still
// held. Samples are relaxed atomics, so a torn copy is detected, never a
// data race.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kova::voice {

inline constexpr std::size_t kFrameSamples = 160;

struct RingFrame {
  std::array<std::int16_t, kFrameSamples> samples{};
  std::uint64_t sequence = 0;
  std::uint64_t timestamp_ms = 0;
};

class FrameRing {
 public:
  static constexpr std::size_t kCapacity = 64;

  // Appends a frame; true when it overwrote a frame nobody took.
  // REQUIRES: one producer at a time.
  bool push(std::span<const std::int16_t, kFrameSamples> samples, std::uint64_t sequence = 0,
            std::uint64_t timestamp_ms = 0) noexcept;
  // The oldest frame held, or nothing. REQUIRES: one consumer at a time.
  [[nodiscard]] std::optional<RingFrame> take() noexcept;
  // Frames held now (a moment's view).
  [[nodiscard]] std::size_t size() const noexcept;

 private:
  struct Slot {
    std::atomic<std::uint64_t> stamp{0};  // 2 x position + 2 when written, odd while writing
    std::array<std::atomic<std::int16_t>, kFrameSamples> samples{};
    std::atomic<std::uint64_t> sequence{0};
    std::atomic<std::uint64_t> timestamp_ms{0};
  };

  std::array<Slot, kCapacity> slots_;
  std::atomic<std::uint64_t> head_{0};  // next position to write
  std::atomic<std::uint64_t> tail_{0};  // next position to read
};

}  // namespace kova::voice
