// The echo reference: what the output device plays, at 16 kHz in 10 ms
// frames, for the echo canceller.
//
//   PlaybackReference reference;          // copies share the ring
//   port.observe_reference(reference);    // the playback port feeds a tap
//   while (auto frame = reference.take()) canceller.process(near, &as_frame(*frame));
//
// The ring holds 64 frames and overwrites its oldest, counting each loss.
// Timestamps are whole milliseconds since the reference was made.
//
// The playback side holds a ReferenceSender while it feeds the ring; once
// every sender has gone the reference reads as closed, until a new one is
// made. A reference that never had a sender is open.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "kova/voice/frame_ring.h"
#include "kova/voice/linear_resampler.h"
#include "kova/voice/monotonic_clock.h"

namespace kova::voice {

class ReferenceSender;

class PlaybackReference {
 public:
  explicit PlaybackReference(MonotonicClock clock = system_monotonic_clock());

  // The oldest reference frame, or nothing; one consumer at a time.
  [[nodiscard]] std::optional<RingFrame> take() const noexcept;
  [[nodiscard]] std::uint64_t overwritten_frames() const noexcept;
  [[nodiscard]] std::size_t depth() const noexcept;
  // The playback side's claim on the ring.
  [[nodiscard]] ReferenceSender sender() const;
  // Every sender made so far has gone.
  [[nodiscard]] bool closed() const noexcept;

 private:
  friend class ReferenceTap;
  friend class ReferenceSender;
  struct Shared {
    FrameRing ring;
    std::atomic<std::uint64_t> overwritten{0};
    std::atomic<std::uint32_t> senders{0};
    std::atomic<bool> had_sender{false};
    std::chrono::steady_clock::time_point origin;
    MonotonicClock clock;
  };
  std::shared_ptr<Shared> shared_;
};

class ReferenceSender {
 public:
  ReferenceSender(ReferenceSender&& other) noexcept;
  ReferenceSender& operator=(ReferenceSender&& other) noexcept;
  ReferenceSender(const ReferenceSender&) = delete;
  ReferenceSender& operator=(const ReferenceSender&) = delete;
  ~ReferenceSender();

  [[nodiscard]] const PlaybackReference& reference() const noexcept { return reference_; }

 private:
  friend class PlaybackReference;
  explicit ReferenceSender(PlaybackReference reference);
  void let_go() noexcept;

  PlaybackReference reference_;
  bool holds_ = true;
};

// One playback stream's feed of the reference, owned by its render
// callback: each device frame's sample goes in, 160-sample 16 kHz frames
// numbered from 1 come out into the ring.
class ReferenceTap {
 public:
  // Nothing when no resampler can be made for the device rate.
  [[nodiscard]] static std::optional<ReferenceTap> try_new(const PlaybackReference& reference,
                                                           std::uint32_t device_rate);
  void push(std::int16_t sample);

 private:
  ReferenceTap(std::shared_ptr<PlaybackReference::Shared> shared, LinearResampler resampler);

  std::shared_ptr<PlaybackReference::Shared> shared_;
  LinearResampler resampler_;
  std::vector<std::int16_t> scratch_;
  std::array<std::int16_t, kFrameSamples> frame_{};
  std::size_t fill_ = 0;
  std::uint64_t sequence_ = 0;
};

}  // namespace kova::voice
