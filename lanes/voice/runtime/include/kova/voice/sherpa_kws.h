// SherpaKws: spots spoken command keywords in every near-end frame.
//
//   auto kws = SherpaKws::create({.model_dir = bundle, .keywords = text, .num_threads = 2});
//   auto hit = (*kws)->inspect(frame);          // 0, 1 conversation, 2 interrupt
//   (*kws)->set_mode(true);                     // interrupts only, threshold 0.25
//
// Keyword lines name their keyword after "@": "conversation.<x>" is a
// conversation command, "interrupt.<x>" an interrupt; other names are
// spotted but never reported. At most 4 hits wait; a fifth pushes out the
// oldest (dropped_hits).
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kova/media/near_end/ports.h"
#include "kova/voice/silero_vad.h"
#include "kova/voice/speech_engine.h"

namespace kova::voice {

struct SherpaKwsConfig {
  std::filesystem::path model_dir;
  std::string keywords;  // lines separated by "\n"
  std::uint32_t num_threads = 2;
  std::filesystem::path engine;  // the recognition library; empty: SpeechEngine::default_path()
};

// The keyword text of interrupt-only mode: the interrupt lines only, each
// with its thresholds replaced by "#0.25" before its name; empty when the
// text has no interrupt keyword.
[[nodiscard]] std::string interrupt_only_keywords(std::string_view keywords);

class SherpaKws final : public media::near_end::KwsPort {
 public:
  [[nodiscard]] static std::expected<std::unique_ptr<SherpaKws>, RecognitionError> create(
      const SherpaKwsConfig& config);
  ~SherpaKws() override;
  SherpaKws(const SherpaKws&) = delete;
  SherpaKws& operator=(const SherpaKws&) = delete;

  [[nodiscard]] std::expected<media::near_end::KeywordHit, media::near_end::FormatFault> inspect(
      const media::near_end::ProcessedNearEndFrame& frame) override;
  [[nodiscard]] std::expected<media::near_end::KeywordHit, RecognitionError> inspect(
      const media::AudioFrame& frame);
  // Rebuilds the keyword stream for full or interrupt-only mode; Keywords
  // (kind 4) when that mode has no keyword, leaving the old mode working.
  [[nodiscard]] std::expected<void, RecognitionError> set_mode(bool interrupt_only);
  // Forgets waiting hits and resets the stream's detection.
  void reset() override;

  [[nodiscard]] std::uint64_t dropped_hits() const noexcept { return dropped_; }

 private:
  SherpaKws() = default;

  std::shared_ptr<const SpeechEngine> engine_;
  const SherpaOnnxKeywordSpotter* spotter_ = nullptr;
  const SherpaOnnxOnlineStream* stream_ = nullptr;
  std::string keywords_;
  std::deque<std::uint8_t> pending_;
  std::vector<float> scratch_;
  std::uint64_t dropped_ = 0;
};

}  // namespace kova::voice
