// ListeningRuntime: what one capture thread owns to listen: the device
// capture of the microphone, the processing chain (CapturePipeline), the
// voice session, the clock and the playback reference. Each tick moves the
// playback reference onto the chain's bus, takes the microphone's frames
// (metering their level), and carries every near-end frame through the
// chain: echo cancellation against the reference, voice activity, the
// keyword spotter, and recognition of speech with up to 800 ms of
// pre-roll. Keywords, speech starts and ends and final texts go to the
// voice session; the commands it releases are planned. In the two
// transcription modes final texts are handed on as transcripts instead
// (events 14 and 15), with final recognition on the recogniser's worker.
//
//   ListeningRuntime runtime(parts, clock);
//   runtime.start();
//   for (;;) {
//     const TickOutcome tick = runtime.tick();   // 18: go on
//     for (auto& event : runtime.take_events()) forward(event);
//     if (tick.code == 12 && runtime.restart()) continue;
//     if (tick.code != 18) break;
//   }
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kova/core/command.h"
#include "kova/core/voice_session.h"
#include "kova/media/capture_pipeline.h"
#include "kova/media/near_end/ports.h"
#include "kova/voice/capture_pipeline.h"
#include "kova/voice/device_capture_port.h"
#include "kova/voice/echo_canceller.h"
#include "kova/voice/monotonic_clock.h"
#include "kova/voice/playback_reference.h"
#include "kova/voice/sherpa_asr.h"
#include "kova/voice/sherpa_kws.h"
#include "kova/voice/silero_vad.h"

namespace kova::voice {

// The payload of a diagnostics snapshot.
struct ListeningSnapshot {
  VadPhase vad_phase = VadPhase::Silence;
  ChainState chain;
  ListeningCounters counters;
  std::size_t pre_roll_frames = 0;
  std::size_t speech_frames = 0;
  media::CaptureSnapshot capture;
  std::uint64_t evicted_frames = 0;  // by the microphone's ring
};

// Event codes: 0 to 3 a diagnostics snapshot (the code is the voice
// session's mode), 4 stop (a stop command or an interrupt keyword), 5 voice
// state, 6 final text, 7 command plan, 8 hearing, 9 level, 10 pausing,
// 11 partial text, 12 end of an utterance's recognition, 14 a transcript in
// mode A, 15 a transcript in mode B, 16 the runtime stopped.
struct ListeningEvent {
  std::uint8_t code = 0;
  // 8, 10: disposition; 9: level; 12: set when the result was lost;
  // 14: final recognition in use; 16: the tick code.
  std::uint8_t value = 0;
  std::uint8_t detail = 0;                              // 16: the tick's detail
  std::uint8_t kind = 0;                                // 16: the tick's kind
  std::uint64_t sequence = 0;                           // 14, 15: counted per mode from 1
  std::string text;                                     // 6, 11, 14, 15
  std::optional<core::PlannedCommand> plan;             // 7
  core::VoiceState state = core::VoiceState::Sleeping;  // 5
  std::shared_ptr<const ListeningSnapshot> snapshot;    // 0 to 3
};

// How a tick ended. Codes: 18 completed; 14 inactive; 12 a stop was
// requested through the stop signal (detail: its value); 13 the recogniser
// held outcomes no tick had taken; 11 the playback side let go of the echo
// reference; 4 the microphone is not running; 7..12 the microphone failed,
// 9 also for a frame of another format, 17 the monotonic clock went back;
// 10 speech was cut off outside the transcription modes; 16 the chain ended the tick (detail:
// the stage, kind: what failed there; stage 0 a chain that is not
// processing, 1 armed for another turn, 2 the phase forbids processing,
// 3 echo cancellation, 4 its output's format, 5 keywords, 6 recognition,
// 7 a recogniser that would not cancel). Any code but 18 and 14 stops.
struct TickOutcome {
  std::uint8_t code = 18;
  std::uint8_t detail = 0;
  std::uint8_t kind = 0;
  friend bool operator==(const TickOutcome&, const TickOutcome&) = default;
};

// A start that did not happen: 14 the runtime is active (restart), 15 the
// chain refused to arm (busy, stopped by a reset, or the turn is stale),
// 4 the capture refused (detail: its refusal kind, fault: its last error,
// the microphone's fault for a failed start).
struct StartRefusal {
  std::uint8_t code = 0;
  std::uint8_t detail = 0;
  std::uint8_t fault = 0;
  friend bool operator==(const StartRefusal&, const StartRefusal&) = default;
};

// The parts of one listening contour; the runtime borrows them.
struct ListeningParts {
  DeviceCapturePort* microphone = nullptr;
  PlaybackReference* reference = nullptr;
  EchoCanceller* echo = nullptr;
  SileroVad* vad = nullptr;
  // The wake-word spotter: a SherpaKws in the node.
  media::near_end::KwsPort* kws = nullptr;
  SherpaAsr* asr = nullptr;
  std::int32_t utc_offset_seconds = 0;
  MonotonicClock monotonic = system_monotonic_clock();
};

class ListeningRuntime {
 public:
  using Clock = std::function<contracts::Timestamp()>;
  static constexpr std::uint8_t kCompleted = 18;
  static constexpr std::uint8_t kInactive = 14;
  static constexpr std::chrono::seconds kSnapshotEvery{5};

  ListeningRuntime(ListeningParts parts, Clock clock);

  // Clears the events and the voice session, starts the capture of the
  // microphone (its capture number is the new turn), arms the chain and starts the voice session.
  [[nodiscard]] std::expected<void, StartRefusal> start();
  // As start, refused (14) while active; keeps the queued events except
  // the stop events, and renews the recogniser as rearm_recognizer does.
  [[nodiscard]] std::expected<void, StartRefusal> restart();
  void stop();
  // The chain's arm, disarm and reset_for_stop (CapturePipeline): whether
  // the chain took, or ended, the turn.
  [[nodiscard]] bool arm(std::uint64_t turn) { return chain_.arm(turn).has_value(); }
  [[nodiscard]] bool disarm(std::uint64_t turn) { return chain_.disarm(turn).has_value(); }
  void reset_for_stop() { chain_.reset_for_stop(); }
  // One processing pass.
  TickOutcome tick();
  [[nodiscard]] std::deque<ListeningEvent> take_events();

  // The transcription modes take effect at the next rearm_recognizer.
  void set_transcription(bool mode_a, bool mode_b) noexcept {
    mode_a_ = mode_a;
    mode_b_ = mode_b;
  }
  // A fresh recognition stream without partial text or pending final
  // recognition; final recognition on in either transcription mode; the
  // voice session direct in a transcription mode, else open.
  void rearm_recognizer();
  // As rearm_recognizer with final recognition off and the session open
  // and listening.
  void return_to_idle();

  // Any thread may raise it; the next tick stops with code 12 and its value.
  [[nodiscard]] std::shared_ptr<std::atomic<std::uint8_t>> stop_signal() const {
    return stop_signal_;
  }
  [[nodiscard]] bool active() const noexcept { return active_; }
  [[nodiscard]] bool final_recognition() const noexcept { return chain_.final_recognition(); }
  [[nodiscard]] const ListeningCounters& counters() const noexcept { return chain_.counters(); }
  [[nodiscard]] ChainState chain_state() const noexcept { return chain_.state(); }
  [[nodiscard]] std::size_t pre_roll_frames() const noexcept { return chain_.pre_roll_frames(); }
  [[nodiscard]] const CapturePipeline& chain() const noexcept { return chain_; }
  [[nodiscard]] core::VoiceSession& session() noexcept { return session_; }

 private:
  struct Ending {
    std::uint8_t code;
    std::uint8_t detail = 0;
    std::uint8_t kind = 0;
  };
  // The chain ended the tick at `end`'s stage.
  [[nodiscard]] static Ending chain_ended(ChainEnd end) noexcept;
  [[nodiscard]] bool transcribing() const noexcept { return mode_a_ || mode_b_; }
  std::expected<void, StartRefusal> begin();
  TickOutcome end_tick(Ending ending);
  void observe(const core::VoiceObservation& observation);
  void handle_final_text(const std::string& text);
  void queue_state_if_changed();
  void queue_snapshot();
  void renew_recognizer(bool final_mode);
  std::optional<Ending> process(media::near_end::ProcessedNearEndFrame frame);
  std::optional<Ending> spot_keywords();
  std::optional<Ending> take_outcomes();
  void meter(const media::AudioFrame& frame);

  ListeningParts parts_;
  Clock clock_;
  // The microphone's capture (its device, its queue of raw frames, its
  // state), and the chain the frames it delivers go through.
  media::CapturePipeline device_capture_;
  CapturePipeline chain_;
  core::VoiceSession session_;
  std::uint64_t turn_ = 0;  // the capture's number
  bool active_ = false;
  bool mode_a_ = false;
  bool mode_b_ = false;
  std::uint64_t mode_a_sequence_ = 0;
  std::uint64_t mode_b_sequence_ = 0;
  std::optional<std::string> partial_;
  std::optional<core::VoiceState> published_state_ = core::VoiceState::Sleeping;
  std::chrono::steady_clock::time_point last_snapshot_;
  std::shared_ptr<std::atomic<std::uint8_t>> stop_signal_ =
      std::make_shared<std::atomic<std::uint8_t>>(0);
  std::uint8_t level_max_ = 0;
  std::uint8_t level_frames_ = 0;
  std::deque<ListeningEvent> events_;
};

}  // namespace kova::voice
