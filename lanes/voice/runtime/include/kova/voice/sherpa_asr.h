// SherpaAsr: the streaming recogniser with, when the model folder holds
// "final-asr", a final recogniser that recognises whole utterances of turns
// marked for it on the "kova-final-asr" worker.
//
//   auto asr = SherpaAsr::create({.model_dir = bundle, .num_threads = 2});
//   (*asr)->begin_turn(/*final_mode=*/true);
//   (*asr)->accept(frame, session);        // buffered, at most 400,000 samples
//   (*asr)->finish_utterance();            // handed to the worker
//   if (auto outcome = (*asr)->poll_egress()) ...   // Text, Empty or Dropped
//
// At most 2 utterances are in flight; a third, a refused submission or
// lost deliveries come back once as Dropped. Abandoned utterances (cancel,
// begin_turn, reset_final) never come back.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "kova/voice/final_recognition.h"
#include "kova/voice/sherpa_streaming_asr.h"

namespace kova::voice {

class SherpaAsr final : public media::near_end::AsrPort {
 public:
  // Error kind 0 when a model file is missing, the engine refuses a
  // configuration, final recognition is shutting down or its worker cannot
  // start. Without "final-asr" the recogniser is streaming only.
  [[nodiscard]] static std::expected<std::unique_ptr<SherpaAsr>, RecognitionError> create(
      const SherpaStreamingAsrConfig& config);
  ~SherpaAsr() override;

  void begin_turn(bool final_mode);
  [[nodiscard]] std::expected<void, RecognitionError> accept(const media::AudioFrame& frame,
                                                             std::uint64_t session);
  void finish_utterance();
  [[nodiscard]] std::optional<RecognitionOutcome> poll_egress();
  // Abandons everything of the final part: epoch moved on, buffer, pending
  // utterance, in-flight count and waiting deliveries gone.
  void reset_final();

  // A whole telephone utterance, always with the streaming recogniser.
  [[nodiscard]] std::optional<std::string> transcribe_call(std::span<const std::int16_t> samples) {
    return streaming_->transcribe_call(samples);
  }
  [[nodiscard]] SherpaStreamingAsr& streaming() noexcept { return *streaming_; }
  [[nodiscard]] bool has_final() const noexcept { return final_.has_value(); }
  [[nodiscard]] std::uint64_t in_flight() const noexcept { return final_ ? final_->in_flight : 0; }
  // What poll_egress has still to hand out of the outcomes made on the
  // owner's thread: the queued streaming outcomes, or in final mode an owed
  // Dropped. The worker's deliveries arrive in their own time and are not
  // counted.
  [[nodiscard]] std::size_t pending_output() const noexcept {
    if (final_active()) return final_->dropped_owed ? 1 : 0;
    return streaming_->queued_outcomes();
  }

  std::expected<void, media::near_end::AsrFault> accept(
      const media::near_end::ProcessedNearEndFrame& frame) override;
  std::expected<void, media::near_end::AsrFault> cancel(std::uint64_t session) override;

 private:
  struct FinalRecognition {
    explicit FinalRecognition(FinalWorkerLink l) : link(std::move(l)) {}
    std::optional<std::pair<std::uint64_t, std::uint64_t>> pending;  // session, first sequence
    FinalWorkerLink link;
    std::vector<float> samples;
    std::uint64_t last_sequence = 0;
    std::uint64_t in_flight = 0;
    bool dropped_owed = false;
  };

  SherpaAsr() = default;
  [[nodiscard]] bool final_active() const noexcept { return final_mode_ && final_; }

  std::unique_ptr<SherpaStreamingAsr> streaming_;
  std::optional<FinalRecognition> final_;
  bool final_mode_ = false;
  std::vector<float> scratch_;
};

}  // namespace kova::voice
