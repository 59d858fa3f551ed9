// SpeechSynthesis: the text-to-speech interface of the voice. The local
// synthesiser and the cloud voice implement it; the resident speech and the
// speaking routine use it.
//
//   auto summary = synth.synthesize_streaming(text, [&](SpeechChunk chunk) {
//     return sink.accept(std::move(chunk.samples));   // false stops the call
//   });
//   // summary->samples / summary->sample_rate seconds were spoken
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>
#include <vector>

namespace kova::voice {

// The rate of every speech chunk and of the playback ports' input.
inline constexpr std::uint32_t kSpeechSampleRate = 24'000;

// Mono 32-bit floats, nominal range -1..1.
struct SpeechChunk {
  std::vector<float> samples;
  std::uint64_t index = 0;  // chunks the consumer accepted earlier in the call
  std::uint32_t sample_rate = 0;
  friend bool operator==(const SpeechChunk&, const SpeechChunk&) = default;
};

struct SpeechSummary {
  std::uint64_t chunks = 0;   // accepted by the consumer
  std::uint64_t samples = 0;  // in those chunks
  std::uint32_t sample_rate = 0;
  friend bool operator==(const SpeechSummary&, const SpeechSummary&) = default;
};

enum class SpeechError : std::uint8_t {
  EngineUnavailable,  // an engine file is missing or unusable, or the library cannot be opened
  EngineIncomplete,   // the library lacks an entry point
  EngineNotReady,     // the engine gave no context, or the synthesiser is lent out
  InvalidVoice,       // the voice profile, the reference recording or the design is unusable
  InvalidText,        // the text holds a NUL character
  BadAudio,           // no audio, unusable audio, or audio in the wrong place
  Stopped,            // the stop flag, the engine's cancellation, or a refusing consumer
  EngineFailed,       // the engine reported another failure
  Request,            // a synthesis service's request failed or was refused
  BodyRead,           // a synthesis service's answer broke off
};

// Takes each chunk (ownership passes); true to go on, false to stop.
using SpeechSink = std::function<bool(SpeechChunk)>;

class SpeechSynthesis {
 public:
  virtual ~SpeechSynthesis() = default;
  // Speaks `text` (UTF-8) chunk by chunk into `sink` on the calling thread;
  // chunks delivered before a failure stay delivered.
  [[nodiscard]] virtual std::expected<SpeechSummary, SpeechError> synthesize_streaming(
      std::string_view text, const SpeechSink& sink) = 0;
};

}  // namespace kova::voice
