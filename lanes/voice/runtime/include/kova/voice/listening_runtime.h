// ListeningRuntime: the chain everything the assistant hears passes through,
// driven by one capture thread. Each tick moves the playback reference onto
// its bus, takes the microphone's frames (metering their level), and for
// every near-end frame: echo cancellation against the reference, voice
// activity, the keyword spotter, and recognition of speech with up to
// 800 ms of pre-roll. Keywords, speech starts and ends and final texts go
// to the voice session; the commands it releases are planned.
//
//   ListeningRuntime runtime(parts, clock);
//   runtime.start();
//   for (;;) {
//     auto [code, detail] = runtime.tick();   // 18: go on
//     for (auto& event : runtime.take_events()) forward(event);
//     if (code != 18) break;
//   }
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "kova/core/command.h"
#include "kova/core/voice_session.h"
#include "kova/media/near_end/bus.h"
#include "kova/voice/device_capture_port.h"
#include "kova/voice/echo_canceller.h"
#include "kova/voice/playback_reference.h"
#include "kova/voice/sherpa_kws.h"
#include "kova/voice/sherpa_streaming_asr.h"
#include "kova/voice/silero_vad.h"

namespace kova::voice {

// Event codes: 4 stop (a stop command or an interrupt keyword), 5 voice
// state, 6 final text, 7 command plan, 8 hearing, 9 level, 10 pausing,
// 11 partial text, 16 the runtime stopped (value: the tick code).
struct ListeningEvent {
  std::uint8_t code = 0;
  std::uint8_t value = 0;                    // 8, 9, 10: disposition or level; 16: the tick code
  std::uint8_t detail = 0;                   // 16: the tick's detail
  std::string text;                          // 6, 11
  std::optional<core::PlannedCommand> plan;  // 7
  core::VoiceState state = core::VoiceState::Sleeping;  // 5
};

// The parts of one listening contour; the runtime borrows them.
struct ListeningParts {
  DeviceCapturePort* microphone = nullptr;
  PlaybackReference* reference = nullptr;
  EchoCanceller* echo = nullptr;
  SileroVad* vad = nullptr;
  SherpaKws* kws = nullptr;
  SherpaStreamingAsr* asr = nullptr;
  core::StandaloneCommandTest stands_alone = [](std::string_view) { return true; };
  std::int32_t utc_offset_seconds = 0;
};

struct ListeningCounters {
  std::uint64_t near_end_published = 0;
  std::uint64_t reference_published = 0;
  std::uint64_t processed = 0;
  std::uint64_t transitions = 0;
  std::uint64_t keyword_frames = 0;
  std::uint64_t recognition_frames = 0;
  std::uint64_t conversation_keywords = 0;
  std::uint64_t interrupt_keywords = 0;
  std::uint64_t overflows = 0;
  std::uint64_t speech_overflows = 0;
};

class ListeningRuntime {
 public:
  using Clock = std::function<contracts::Timestamp()>;
  static constexpr std::uint8_t kCompleted = 18;
  static constexpr std::uint8_t kInactive = 14;

  ListeningRuntime(ListeningParts parts, Clock clock);

  // Starts the microphone (a new turn), arms the chain and the voice session.
  [[nodiscard]] std::expected<void, media::DeviceFault> start();
  void stop();
  // One processing pass: a code (18 completed, 14 inactive, 4 microphone
  // not running, 7..12 microphone read faults, 10 speech cut off, 16 the
  // chain ended the tick) and a detail. Any code but 18 and 14 stops.
  std::pair<std::uint8_t, std::uint8_t> tick();
  [[nodiscard]] std::deque<ListeningEvent> take_events();

  [[nodiscard]] bool active() const noexcept { return active_; }
  [[nodiscard]] const ListeningCounters& counters() const noexcept { return counters_; }
  [[nodiscard]] std::size_t pre_roll_frames() const noexcept { return pre_roll_.size(); }
  [[nodiscard]] core::VoiceSession& session() noexcept { return session_; }

 private:
  std::pair<std::uint8_t, std::uint8_t> end_tick(std::uint8_t code, std::uint8_t detail);
  void observe(const core::VoiceObservation& observation);
  void handle_final_text(const std::string& text);
  void queue_state_if_changed();
  std::optional<std::pair<std::uint8_t, std::uint8_t>> process(
      media::near_end::ProcessedNearEndFrame frame);
  std::optional<std::pair<std::uint8_t, std::uint8_t>> spot_keywords();
  std::optional<std::pair<std::uint8_t, std::uint8_t>> recognise();
  void take_outcomes();
  void meter(const media::AudioFrame& frame);
  void clear_chain();

  ListeningParts parts_;
  Clock clock_;
  core::VoiceSession session_;
  media::near_end::NearEndFrameBus near_end_{8};
  media::near_end::PlaybackReferenceBus reference_bus_{64};
  std::deque<media::near_end::ProcessedNearEndFrame> keyword_queue_;
  std::deque<media::near_end::ProcessedNearEndFrame> speech_queue_;
  std::deque<media::near_end::ProcessedNearEndFrame> pre_roll_;
  std::uint64_t pre_roll_ms_ = 0;
  std::optional<std::uint64_t> turn_;
  std::uint64_t capture_session_ = 0;
  bool active_ = false;
  bool onset_ = false;
  bool speech_dropped_ = false;
  bool utterance_open_ = false;
  std::optional<std::string> partial_;
  core::VoiceState published_state_ = core::VoiceState::Sleeping;
  std::uint8_t level_max_ = 0;
  std::uint8_t level_frames_ = 0;
  std::deque<ListeningEvent> events_;
  ListeningCounters counters_;
};

}  // namespace kova::voice
