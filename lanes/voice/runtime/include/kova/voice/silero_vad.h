// SileroVad: whether the user is speaking, observation by observation. The
// engine's Silero detector gives a raw speech flag; a small state machine
// turns it into a phase (silence, speech, trailing) and an event.
//
//   auto vad = SileroVad::create({.model_dir = bundle, .num_threads = 2});
//   auto seen = (*vad)->observe(frame.samples);   // {active, phase, event}
//   media::near_end::VadPort port = (*vad)->port();
//
// Speech starts with the first detected observation and ends with the 26th
// in a row without detection (Paused, 24 x NoChange, Ended); it is cut at
// 320,000 samples (20 s at 16 kHz), trailing included.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "kova/media/near_end/ports.h"
#include "kova/voice/speech_engine.h"

namespace kova::voice {

enum class VadPhase : std::uint8_t { Silence, Speech, Trailing };
enum class VadEvent : std::uint8_t { NoChange, Started, Paused, Resumed, Ended, Cut };

struct VadObservation {
  bool active = false;
  VadPhase phase = VadPhase::Silence;
  VadEvent event = VadEvent::NoChange;
  friend bool operator==(const VadObservation&, const VadObservation&) = default;
};

// Error kind 0: the model is missing, the recognition library cannot be
// loaded or it refused the configuration.
enum class RecognitionError : std::uint8_t { Model = 0, Format = 1, Keywords = 4 };

struct SileroVadConfig {
  std::filesystem::path model_dir;
  std::uint32_t num_threads = 2;
  std::filesystem::path engine;  // the recognition library; empty: SpeechEngine::default_path()
};

class SileroVad {
 public:
  [[nodiscard]] static std::expected<std::unique_ptr<SileroVad>, RecognitionError> create(
      const SileroVadConfig& config);
  ~SileroVad();
  SileroVad(const SileroVad&) = delete;
  SileroVad& operator=(const SileroVad&) = delete;

  VadObservation observe(std::span<const std::int16_t> samples);
  [[nodiscard]] VadPhase phase() const noexcept { return phase_; }
  void reset();

  // The detector as the near-end graph's table of operations.
  [[nodiscard]] media::near_end::VadPort port();

 private:
  SileroVad() = default;
  VadObservation add_spoken(std::size_t n, VadObservation row);

  std::shared_ptr<const SpeechEngine> engine_;
  const SherpaOnnxVoiceActivityDetector* detector_ = nullptr;
  std::vector<float> scratch_;
  std::uint64_t spoken_ = 0;
  std::uint16_t trailing_setting_ = 25;
  std::uint16_t trailing_left_ = 0;
  VadPhase phase_ = VadPhase::Silence;
};

// Whether `path` is a regular file (links followed).
[[nodiscard]] bool model_file(const std::filesystem::path& path);

}  // namespace kova::voice
