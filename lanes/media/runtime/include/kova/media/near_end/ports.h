// The near-end graph's ports: echo cancellation, voice activity detection,
// keyword spotting and streaming recognition, implemented by the voice
// runtime. The graph calls them directly, except the speech detector,
// which it calls through its table of operations (VadPort).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "kova/media/near_end/types.h"
#include "kova/media/types.h"

namespace kova::media::near_end {

// What the echo canceller could not use, numbered as the port reports it:
// the module refused a frame's format (0), the near frame (1) or the
// reference frame (2) is not 160 samples of 16,000 Hz mono.
enum class AecFault : std::uint8_t { Format, NearFrame, ReferenceFrame };

class AecPort {
 public:
  virtual ~AecPort() = default;
  // The near frame with the echo removed, keeping its sequence, time, rate,
  // channels and session; without a reference it is processed against silence.
  [[nodiscard]] virtual std::expected<SessionFrame, AecFault> process(
      const SessionFrame& near, const SessionFrame* reference) = 0;
  // Resets the canceller when a voice session ends or is reset.
  virtual void cancel(std::uint64_t session) = 0;
};

// What one slice changed in the speech detector.
enum class SpeechEvent : std::uint8_t { None, Began, Ending, Resumed, Ended, Cut };

// The detector's state, a number of the implementation's own.
using SpeechState = std::uint8_t;

struct SpeechDecision {
  bool active = false;
  SpeechState state = 0;
  SpeechEvent event = SpeechEvent::None;
  friend bool operator==(const SpeechDecision&, const SpeechDecision&) = default;
};

// The speech detector as a table of operations over the implementation's
// own state, in the order observe, speech_state, reset.
struct VadOps {
  SpeechDecision (*observe)(void* self, std::span<const std::int16_t> samples);
  SpeechState (*speech_state)(const void* self);
  void (*reset)(void* self);
};

struct VadPort {
  void* self = nullptr;
  const VadOps* ops = nullptr;

  SpeechDecision observe(std::span<const std::int16_t> samples) const {
    return ops->observe(self, samples);
  }
  [[nodiscard]] SpeechState speech_state() const { return ops->speech_state(self); }
  void reset() const { ops->reset(self); }
};

// The spotter and the recogniser take 16,000 Hz mono frames only.
enum class FormatFault : std::uint8_t { NotMono16k };

// What a keyword inspection found: 0 no hit, 1 a conversation command,
// 2 an interrupt.
using KeywordHit = std::uint8_t;

class KwsPort {
 public:
  virtual ~KwsPort() = default;
  // Feeds the frame to the spotter and returns the oldest hit waiting, or 0.
  [[nodiscard]] virtual std::expected<KeywordHit, FormatFault> inspect(
      const ProcessedNearEndFrame& frame) = 0;
  // Forgets waiting hits and starts the keyword stream afresh.
  virtual void reset() = 0;
};

// The recogniser's answers beyond a wrong format.
enum class AsrFault : std::uint8_t { Format, Failed };

class AsrPort {
 public:
  virtual ~AsrPort() = default;
  // Feeds the frame's samples to the streaming recogniser.
  [[nodiscard]] virtual std::expected<void, AsrFault> accept(
      const ProcessedNearEndFrame& frame) = 0;
  // Drops the current utterance and starts a fresh stream; anything but
  // success is a fault to the graph.
  [[nodiscard]] virtual std::expected<void, AsrFault> cancel(std::uint64_t session) = 0;
};

}  // namespace kova::media::near_end
