// SherpaStreamingAsr: the streaming recogniser. Every 10 ms frame is fed as
// it arrives; partial() reads the utterance so far; finish_utterance()
// queues the utterance's RecognitionOutcome (at most 4 wait; a fifth
// pushes out the oldest, counted in dropped_outcomes).
//
//   auto asr = SherpaStreamingAsr::create({.model_dir = bundle, .num_threads = 2});
//   (*asr)->accept(frame);                       // error kind 1 unless 16 kHz mono
//   auto so_far = (*asr)->partial();
//   (*asr)->finish_utterance();
//   while (auto outcome = (*asr)->poll()) ...
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "kova/media/near_end/ports.h"
#include "kova/voice/silero_vad.h"
#include "kova/voice/speech_engine.h"

namespace kova::voice {

struct RecognisedText {
  std::string text;
  std::uint64_t session = 0;
  std::uint64_t first_sequence = 0;
  std::uint64_t last_sequence = 0;
  friend bool operator==(const RecognisedText&, const RecognisedText&) = default;
};
struct RecognitionEmpty {
  friend bool operator==(const RecognitionEmpty&, const RecognitionEmpty&) = default;
};
struct RecognitionDropped {
  friend bool operator==(const RecognitionDropped&, const RecognitionDropped&) = default;
};
using RecognitionOutcome = std::variant<RecognisedText, RecognitionEmpty, RecognitionDropped>;

enum class StreamingModelKind : std::uint8_t { None, Transducer, SingleModel };

struct SherpaStreamingAsrConfig {
  std::filesystem::path model_dir;
  std::uint32_t num_threads = 2;
  std::filesystem::path engine;  // the recognition library; empty: SpeechEngine::default_path()

  // Transducer when "encoder.onnx", "decoder.onnx" and "joiner.onnx" are all
  // files; else the single "model.onnx"; else none.
  [[nodiscard]] StreamingModelKind kind() const;
};

class SherpaStreamingAsr final : public media::near_end::AsrPort {
 public:
  [[nodiscard]] static std::expected<std::unique_ptr<SherpaStreamingAsr>, RecognitionError> create(
      const SherpaStreamingAsrConfig& config);
  ~SherpaStreamingAsr() override;
  SherpaStreamingAsr(const SherpaStreamingAsr&) = delete;
  SherpaStreamingAsr& operator=(const SherpaStreamingAsr&) = delete;

  [[nodiscard]] std::expected<void, RecognitionError> accept(const media::AudioFrame& frame,
                                                             std::uint64_t session);
  [[nodiscard]] std::optional<std::string> partial();
  void finish_utterance();
  // The oldest queued outcome.
  [[nodiscard]] std::optional<RecognitionOutcome> poll();
  // A fresh stream: the utterance in progress and queued outcomes are gone.
  void restart();
  // One whole telephone utterance (16 kHz mono) on the current stream, in
  // 100 ms chunks and a second of silence; its trimmed text, unchecked.
  // The stream is renewed afterwards, as by restart.
  [[nodiscard]] std::optional<std::string> transcribe_call(std::span<const std::int16_t> samples);
  [[nodiscard]] std::uint64_t dropped_outcomes() const noexcept { return dropped_; }
  [[nodiscard]] std::size_t queued_outcomes() const noexcept { return outcomes_.size(); }

  std::expected<void, media::near_end::AsrFault> accept(
      const media::near_end::ProcessedNearEndFrame& frame) override;
  std::expected<void, media::near_end::AsrFault> cancel(std::uint64_t session) override;

 private:
  SherpaStreamingAsr() = default;
  void decode_ready();
  [[nodiscard]] std::optional<std::string> result_text();
  void fresh_stream();

  std::shared_ptr<const SpeechEngine> engine_;
  const SherpaOnnxOnlineRecognizer* recogniser_ = nullptr;
  const SherpaOnnxOnlineStream* stream_ = nullptr;
  std::optional<std::uint64_t> session_;
  bool has_audio_ = false;
  std::uint64_t first_sequence_ = 0;
  std::uint64_t last_sequence_ = 0;
  std::deque<RecognitionOutcome> outcomes_;
  std::uint64_t dropped_ = 0;
  std::vector<float> scratch_;
};

}  // namespace kova::voice
