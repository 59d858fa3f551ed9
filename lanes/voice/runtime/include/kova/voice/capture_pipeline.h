// CapturePipeline: the processing chain everything the assistant hears
// passes through, built once per listening contour. Microphone frames and
// the playback reference enter two bounded buses; each near-end frame is
// echo-cancelled against the reference, classified by voice activity, put
// in the wake-word queue and, carrying speech, in the speech queue (the
// silence before speech waits in the pre-roll, at most 80 frames and
// 800 ms), and the queues are fed to the spotter and the recogniser.
//
//   CapturePipeline chain({}, echo, kws, asr, vad);
//   if (!chain.arm(turn)) ...                  // busy, or a stale turn
//   chain.publish_near_end(frame);             // from the microphone
//   while (auto frame = chain.take_near_end()) {
//     auto classified = chain.classify(std::move(*frame));
//     while (auto spotted = chain.spot_next()) ...   // keywords, one by one
//     if (auto ended = chain.recognise()) ...
//   }
//   (void)chain.disarm(turn);                  // state 5: may be armed again
//
// The chain queues no events and knows no voice session: the listening
// runtime that drives it (ListeningRuntime) reports what it classified and
// spotted. A failure of a stage resets the chain and is answered as the
// stage that failed (ChainEnd).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>

#include "kova/media/near_end/bus.h"
#include "kova/media/near_end/ports.h"
#include "kova/voice/sherpa_asr.h"
#include "kova/voice/silero_vad.h"

namespace kova::voice {

// Counters saturate; arming a turn zeroes all but the stale, disarm and
// inactive-frame counts, which tell of the turns' boundaries. The two peaks are the largest
// absolute sample seen before and after echo cancellation.
struct ListeningCounters {
  std::uint64_t near_end_published = 0;
  std::uint64_t near_end_overflows = 0;
  std::uint64_t stale_refusals = 0;  // frames a bus refused as another turn's
  std::uint64_t disarms = 0;
  std::uint64_t reference_published = 0;
  std::uint64_t processed = 0;
  std::uint64_t transitions = 0;
  std::uint64_t keyword_frames = 0;
  std::uint64_t recognition_frames = 0;
  std::uint64_t conversation_keywords = 0;
  std::uint64_t interrupt_keywords = 0;
  std::uint64_t overflows = 0;  // any bus or queue
  std::uint64_t inactive_frames = 0;
  std::uint64_t speech_overflows = 0;
  std::uint64_t stale_starts = 0;   // arms with a turn not newer than the armed one
  std::uint64_t stale_disarms = 0;  // disarms of a turn other than the armed one
  std::uint16_t input_peak = 0;
  std::uint16_t output_peak = 0;
  friend bool operator==(const ListeningCounters&, const ListeningCounters&) = default;
};

// The chain's state byte with its detail, and its phase (2 until armed,
// then 0). States: 0 built, 1 armed in phase 0, 2 armed in phase 1, 3 armed
// but the phase forbids processing, 4 a bus or queue overflowed, 5 disarmed
// cleanly, 6 stopped by a reset in which the echo canceller and the
// recogniser both cancelled, 7 stopped otherwise (detail: see after_reset;
// 2 for reset_for_stop). Frames are processed in states 1, 2 and 4.
struct ChainState {
  std::uint8_t state = 0;
  std::uint8_t detail = 0;
  std::uint8_t phase = 2;
  friend bool operator==(const ChainState&, const ChainState&) = default;
};

// The state a reset of the chain leaves, by which of its two cancellations
// were reported: 6 for both, else 7 with detail 4 (the echo canceller's
// only), 2 (the recogniser's only) or 3 (neither).
[[nodiscard]] constexpr ChainState after_reset(bool echo_cancelled, bool recogniser_cancelled,
                                               std::uint8_t phase) noexcept {
  if (echo_cancelled && recogniser_cancelled) return {6, 0, phase};
  const std::uint8_t detail = echo_cancelled ? 4 : recogniser_cancelled ? 2 : 3;
  return {7, detail, phase};
}

// The capacities of the chain's buses and queues, in frames.
struct PipelineConfig {
  std::size_t near_end_frames = 8;
  std::size_t reference_frames = 64;
  std::size_t queue_frames = 8;  // the wake-word and the speech queue each
  std::size_t pre_roll_frames = 80;
  friend bool operator==(const PipelineConfig&, const PipelineConfig&) = default;
};

// What the chain holds and has counted.
struct PipelineReport {
  ChainState chain;
  ListeningCounters counters;
  std::optional<std::uint64_t> armed;  // the armed turn
  VadPhase vad_phase = VadPhase::Silence;
  std::size_t near_end_frames = 0;
  std::size_t reference_frames = 0;
  std::size_t keyword_queue = 0;
  std::size_t speech_queue = 0;
  std::size_t pre_roll_frames = 0;
  friend bool operator==(const PipelineReport&, const PipelineReport&) = default;
};

// Why the chain took no turn: it is busy (neither new nor disarmed
// cleanly), or the turn is not newer than the armed one (counted).
enum class ArmRefusal : std::uint8_t { Busy, StaleTurn };
// Why the chain did not end a turn: another turn is armed (counted), or the
// chain is not in one of the states 1 to 4.
enum class DisarmRefusal : std::uint8_t { OtherTurn, NotBusy };

// Where the chain ended a tick, and what failed there. Stages: 0 a chain
// that is not processing, 1 armed for another turn, 2 the phase forbids
// processing, 3 echo cancellation (kind: the canceller's fault; 2 for a
// reference of another format), 4 its output's format, 5 keywords,
// 6 recognition (kind: the recogniser's fault; 1 for speech that was
// dropped or an utterance whose recognition was lost), 7 a recogniser that
// would not cancel.
struct ChainEnd {
  std::uint8_t stage = 0;
  std::uint8_t kind = 0;
  friend bool operator==(const ChainEnd&, const ChainEnd&) = default;
};

// A processed frame as voice activity saw it, and what became of it:
// 0 silence (into the pre-roll, or dropped after an onset), 1 speech queued
// for recognition, 2 speech dropped.
struct Classified {
  VadObservation seen;
  std::uint8_t disposition = 0;
};

class CapturePipeline {
 public:
  static constexpr std::uint8_t kStageIdle = 0;
  static constexpr std::uint8_t kStageNotArmed = 1;
  static constexpr std::uint8_t kStagePhase = 2;
  static constexpr std::uint8_t kStageEcho = 3;
  static constexpr std::uint8_t kStageEchoFormat = 4;
  static constexpr std::uint8_t kStageKeywords = 5;
  static constexpr std::uint8_t kStageRecognition = 6;
  static constexpr std::uint8_t kStageCancel = 7;
  // At most this much silence waits in the pre-roll.
  static constexpr std::uint64_t kPreRollMs = 800;

  // The stages are borrowed and outlive the chain. Built: state 0, phase 2,
  // nothing armed, every counter 0.
  CapturePipeline(PipelineConfig config, media::near_end::AecPort& echo,
                  media::near_end::KwsPort& kws, SherpaAsr& asr, SileroVad& vad);

  // Starts `turn`: refused unless the chain is new (0) or was disarmed
  // cleanly (5), so also after a reset stopped it (6, 7); refused, and
  // counted as a stale start, when the turn is not newer than the armed
  // one. Both buses are bound to the turn, the queues and voice activity
  // start over, and so do the turn's counters; state 1, phase 0.
  [[nodiscard]] std::expected<PipelineReport, ArmRefusal> arm(std::uint64_t turn);
  // Ends the armed turn: the buses are closed and the queues emptied, the
  // echo canceller, the spotter's stream and the recogniser's utterance
  // cancelled; state 5. Refused, and counted, for another turn; refused
  // unless the chain is in states 1 to 4.
  [[nodiscard]] std::expected<PipelineReport, DisarmRefusal> disarm(std::uint64_t turn);
  // Disarms whatever turn is armed and forgets the open utterance, so that
  // a stopping runtime never leaves the chain busy.
  void end_turn();
  // Empties buses and queues and resets voice activity, the echo canceller,
  // the spotter's stream and the recogniser; state 6 or 7 (after_reset).
  void reset_after_failure();
  // Empties buses and queues and resets voice activity; state 7, detail 2.
  void reset_for_stop();
  [[nodiscard]] PipelineReport report() const;

  // A fresh recognition stream without a pending final recognition, in
  // final mode or not.
  void renew_recognizer(bool final_mode);
  // Cancels the recogniser's utterance of the armed turn.
  void cancel_recognition();
  [[nodiscard]] SherpaAsr& recogniser() const noexcept { return asr_; }
  [[nodiscard]] bool final_recognition() const noexcept { return final_enabled_; }

  // A reference frame of the playback side, counted as published, as an
  // overflow (state 4) or as another turn's.
  void publish_reference(const media::SessionFrame& frame);
  // A microphone frame, counted likewise; a chain stopped by a reset (6, 7)
  // drops it uncounted.
  void publish_near_end(const media::near_end::ProcessedNearEndFrame& frame);
  [[nodiscard]] std::optional<media::near_end::ProcessedNearEndFrame> take_near_end() {
    return near_end_.take();
  }
  [[nodiscard]] bool holds_near_end() const noexcept { return near_end_.depth() > 0; }

  // Echo cancellation of `frame` against the next reference frame, voice
  // activity, and the queues (steps before the spotter and the recogniser).
  // A stage that fails resets the chain and is answered.
  [[nodiscard]] std::expected<Classified, ChainEnd> classify(
      media::near_end::ProcessedNearEndFrame frame);
  // Offers the oldest frame of the wake-word queue to the spotter, while
  // the chain processes: nothing when the queue is empty; the spotter's
  // answer (the frame taken and counted, a keyword counted, 3 or more an
  // overflow: state 4); a failure resets the chain.
  [[nodiscard]] std::optional<std::expected<media::near_end::KeywordHit, ChainEnd>> spot_next();
  // Feeds the pre-roll after an onset, then the speech queue, to the
  // recogniser while the chain processes; a failure resets the chain.
  [[nodiscard]] std::optional<ChainEnd> recognise();
  // Speech still waits for recognition.
  [[nodiscard]] bool speech_waiting() const noexcept { return !speech_queue_.empty(); }
  // Hands the utterance recognised so far to the recogniser, if any frame
  // of it was.
  void finish_utterance();

  [[nodiscard]] std::optional<std::uint64_t> armed() const noexcept { return armed_; }
  [[nodiscard]] ChainState state() const noexcept { return chain_; }
  [[nodiscard]] const ListeningCounters& counters() const noexcept { return counters_; }
  [[nodiscard]] std::size_t pre_roll_frames() const noexcept { return pre_roll_.size(); }
  // Frames are processed in states 1, 2 and 4.
  [[nodiscard]] bool processing() const noexcept;
  // The state the phase gives: 1 in phase 0, 2 in phase 1, else 3.
  void state_from_phase() noexcept;
  // The phase forbids processing: state 3.
  void block() noexcept;
  // A frame arrived while the chain is armed for another turn.
  void count_inactive_frame() noexcept;

 private:
  void clear();
  void overflowed() noexcept;

  PipelineConfig config_;
  std::optional<std::uint64_t> armed_;
  media::near_end::NearEndFrameBus near_end_;
  media::near_end::PlaybackReferenceBus reference_bus_;
  media::near_end::AecPort& echo_;
  SherpaAsr& asr_;
  bool final_enabled_ = false;
  bool utterance_open_ = false;  // a frame of the utterance reached the recogniser
  std::deque<media::near_end::ProcessedNearEndFrame> keyword_queue_;
  std::deque<media::near_end::ProcessedNearEndFrame> speech_queue_;
  std::deque<media::near_end::ProcessedNearEndFrame> pre_roll_;
  media::near_end::KwsPort& kws_;
  SileroVad& vad_;
  ListeningCounters counters_;
  ChainState chain_;
  bool speech_dropped_ = false;
  bool onset_ = false;
};

}  // namespace kova::voice
