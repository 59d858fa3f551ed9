/*
 * Runs a listening session in ticks. Each tick drains the loudspeaker reference and the microphone
 * into the processing chain, then classifies speech, spots keywords, recognises, and queues the
 * results as events for take_events. begin starts the capture and arms the chain for a turn, and
 * stop undoes both. A failure at any step travels up as an Ending to end_tick, which stops the run
 * and queues one closing event. The session object turns observations into states and commands,
 * which come back here as events.
 */
#include "kova/voice/listening_runtime.h"

#include <algorithm>
#include <cmath>

#include "kova/core/wake_word.h"
#include "kova/voice/internal/saturating.h"

namespace kova::voice {
namespace {

using media::near_end::ProcessedNearEndFrame;

// Serves both as an event code and as a tick code. Otherwise the two numberings are separate: 11
// is a closed reference as a tick code but partial text as an event code.
constexpr std::uint8_t kChainEnded = 16;
// Tick codes.
constexpr std::uint8_t kPendingOutput = 13;
constexpr std::uint8_t kReferenceClosed = 11;

ListeningEvent event_of(std::uint8_t code, std::uint8_t value = 0) {
  ListeningEvent event;
  event.code = code;
  event.value = value;
  return event;
}

ListeningEvent text_event(std::uint8_t code, std::string text) {
  ListeningEvent event = event_of(code);
  event.text = std::move(text);
  return event;
}

}  // namespace

// The capture and the chain refer to objects that parts_ holds, so parts_ has to be initialised
// before them. A full frame of 160 samples at 16000 Hz lasts 10 ms.
ListeningRuntime::ListeningRuntime(ListeningParts parts, Clock clock)
    : parts_(std::move(parts)),
      clock_(std::move(clock)),
      device_capture_(*parts_.microphone, *parts_.microphone,
                      {.device = std::nullopt,
                       .sample_rate = 16000,
                       .channels = 1,
                       .max_frame = 160,
                       .queue_capacity = media::kCaptureQueueFrames},
                      parts_.monotonic),
      chain_(PipelineConfig{}, *parts_.echo, *parts_.kws, *parts_.asr, *parts_.vad),
      last_snapshot_(parts_.monotonic()) {}

ListeningRuntime::Ending ListeningRuntime::chain_ended(ChainEnd end) noexcept {
  return {kChainEnded, end.stage, end.kind};
}

// Leaves the queue empty, so each event is handed out once.
std::deque<ListeningEvent> ListeningRuntime::take_events() {
  return std::exchange(events_, {});
}

std::expected<void, StartRefusal> ListeningRuntime::begin() {
  session_ = core::VoiceSession();
  const auto started = device_capture_.start();
  if (!started) {
    return std::unexpected(StartRefusal{4, started.error().kind, started.error().last_error});
  }
  // The capture's number doubles as the turn that marks frames and arms the chain.
  const std::uint64_t turn = started->snapshot.capture;
  // When arming fails, the capture just started is stopped again, so a refused start leaves
  // nothing running.
  if (!arm(turn)) {
    (void)device_capture_.stop();
    return std::unexpected(StartRefusal{15, 0, 0});
  }
  turn_ = turn;
  chain_.cancel_recognition();
  partial_.reset();
  active_ = true;
  last_snapshot_ = parts_.monotonic();
  // Forgetting the published state makes sure that Listening is announced, even if it was the last
  // state announced before.
  published_state_.reset();
  session_.set_state(core::VoiceState::Listening, clock_());
  queue_state_if_changed();
  return {};
}

// Drops undelivered events of an earlier run, whereas restart keeps them apart from the closing
// event.
std::expected<void, StartRefusal> ListeningRuntime::start() {
  events_.clear();
  return begin();
}

std::expected<void, StartRefusal> ListeningRuntime::restart() {
  if (active_) return std::unexpected(StartRefusal{kInactive, 0});
  if (auto started = begin(); !started) return started;
  // Has to follow begin, which replaces the session and with it the mode set here.
  rearm_recognizer();
  // Listening goes on, so a closing event not yet taken no longer holds.
  std::erase_if(events_, [](const ListeningEvent& e) { return e.code == kChainEnded; });
  return {};
}

void ListeningRuntime::stop() {
  // Makes a second stop harmless: it queues no further state event.
  if (!active_) return;
  (void)device_capture_.stop();
  // Whatever turn the chain is armed for ends with the runtime's, so that
  // the chain is never left busy.
  chain_.end_turn();
  active_ = false;
  session_ = core::VoiceSession();
  queue_state_if_changed();
}

void ListeningRuntime::renew_recognizer(bool final_mode) {
  chain_.renew_recognizer(final_mode);
  // With the old partial forgotten, the first partial of the new recogniser is published even if
  // its text is the same.
  partial_.reset();
}

void ListeningRuntime::rearm_recognizer() {
  renew_recognizer(transcribing());
  session_.set_mode(transcribing() ? core::VoiceMode::Direct : core::VoiceMode::Open);
}

void ListeningRuntime::return_to_idle() {
  renew_recognizer(false);
  session_.set_mode(core::VoiceMode::Open);
  session_.set_state(core::VoiceState::Listening, clock_());
  queue_state_if_changed();
}

// Stops first, so the event for the changed state comes before the closing event. The same code,
// detail and kind go into that event and into the tick's answer.
TickOutcome ListeningRuntime::end_tick(Ending ending) {
  stop();
  ListeningEvent stopped = event_of(kChainEnded, ending.code);
  stopped.detail = ending.detail;
  stopped.kind = ending.kind;
  events_.push_back(std::move(stopped));
  return {ending.code, ending.detail, ending.kind};
}

void ListeningRuntime::queue_state_if_changed() {
  const core::VoiceState state = session_.state();
  // Only changes are queued, so callers may call this after any step that could alter the state.
  if (state == published_state_) return;
  published_state_ = state;
  ListeningEvent event = event_of(5);
  event.state = state;
  events_.push_back(std::move(event));
}

void ListeningRuntime::queue_snapshot() {
  // The event's code is the session mode itself, not a fixed number.
  ListeningEvent event = event_of(static_cast<std::uint8_t>(session_.mode()));
  const PipelineReport report = chain_.report();
  event.snapshot = std::make_shared<const ListeningSnapshot>(ListeningSnapshot{
      report.vad_phase, report.chain, report.counters, report.pre_roll_frames, report.speech_queue,
      device_capture_.snapshot(), parts_.microphone->evicted_frames()});
  events_.push_back(std::move(event));
  last_snapshot_ = parts_.monotonic();
}

// One observation can complete a command, which is then handled at once, after the state event it
// caused.
void ListeningRuntime::observe(const core::VoiceObservation& observation) {
  const core::VoiceStep step = session_.observe(observation, clock_());
  queue_state_if_changed();
  if (step.command) handle_final_text(*step.command);
}

void ListeningRuntime::handle_final_text(const std::string& text) {
  // A stop command gives event 4 alone and no text. While transcribing, the same words are
  // ordinary speech and pass on as text.
  if (!transcribing() && core::is_stop_command(text)) {
    events_.push_back(event_of(4));
    return;
  }
  events_.push_back(text_event(6, text));
  // The text event always comes first; then exactly one of the three branches adds its own. If
  // both modes are set, mode_b_ wins.
  if (mode_b_) {
    ListeningEvent transcript = text_event(15, text);
    // Raised before it is stored, so a number is new for each transcript until the counter
    // saturates.
    internal::add_saturating(mode_b_sequence_, 1);
    transcript.sequence = mode_b_sequence_;
    events_.push_back(std::move(transcript));
  } else if (mode_a_) {
    ListeningEvent transcript = text_event(14, text);
    internal::add_saturating(mode_a_sequence_, 1);
    transcript.sequence = mode_a_sequence_;
    transcript.value = chain_.final_recognition() && chain_.recogniser().has_final() ? 1 : 0;
    events_.push_back(std::move(transcript));
  } else {
    ListeningEvent planned = event_of(7);
    planned.plan = core::plan_command(text, {clock_(), parts_.utc_offset_seconds});
    events_.push_back(std::move(planned));
  }
}

// Maps the frame's loudness from -60..0 dB to 0..100. A mean level of a tenth of full scale is -20
// dB, so (-20 + 60) / 60 gives 67. An empty or silent frame counts as 0.
void ListeningRuntime::meter(const media::AudioFrame& frame) {
  double sum = 0;
  for (const auto s : frame.samples) sum += static_cast<double>(s) * s;
  const double r = frame.samples.empty()
                       ? 0
                       : std::sqrt(sum / static_cast<double>(frame.samples.size())) / 32767;
  std::uint8_t level = 0;
  if (r > 0) {
    level = static_cast<std::uint8_t>(
        std::lround(std::clamp((20 * std::log10(r) + 60) / 60, 0.0, 1.0) * 100));
  }
  level_max_ = std::max(level_max_, level);
  // One event covers four frames and carries their loudest level, so short peaks are not missed.
  if (++level_frames_ == 4) {
    events_.push_back(event_of(9, level_max_));
    level_max_ = 0;
    level_frames_ = 0;
  }
}

std::optional<ListeningRuntime::Ending> ListeningRuntime::spot_keywords() {
  while (auto spotted = chain_.spot_next()) {
    if (!*spotted) return chain_ended(spotted->error());
    const media::near_end::KeywordHit hit = **spotted;
    // A value of 0 or from 3 up ends the search for this frame; 1 is a wake, and 2 an interrupt,
    // which is ignored while transcribing.
    if (hit == 0 || hit >= 3) break;
    if (hit == 1) {
      observe(core::VoiceObservation::wake());
    } else if (!transcribing()) {
      observe(core::VoiceObservation::interrupt());
      events_.push_back(event_of(4));
    }
  }
  return std::nullopt;
}

// Takes one frame through the chain in a fixed order: classify, spot keywords, recognise, then
// close the utterance if it ended. Returns an Ending when the run cannot go on, and nothing
// otherwise.
std::optional<ListeningRuntime::Ending> ListeningRuntime::process(ProcessedNearEndFrame frame) {
  const auto classified = chain_.classify(std::move(frame));
  if (!classified) return chain_ended(classified.error());
  const VadEvent event = classified->seen.event;
  const std::uint8_t disposition = classified->disposition;
  switch (event) {
    case VadEvent::NoChange:
      break;
    case VadEvent::Paused:
      events_.push_back(event_of(10, disposition));
      break;
    case VadEvent::Ended:
    case VadEvent::Cut:
      events_.push_back(event_of(10));
      events_.push_back(event_of(8));
      break;
    case VadEvent::Started:
    case VadEvent::Resumed:
      events_.push_back(event_of(10));
      events_.push_back(event_of(8, disposition));
      observe(core::VoiceObservation::speech_started());
      break;
  }

  if (auto ended = spot_keywords()) return ended;
  if (auto ended = chain_.recognise()) return chain_ended(*ended);

  const bool cut = event == VadEvent::Cut;
  // A cut utterance is finished like an ended one only while transcribing; otherwise it ends the
  // run with code 10.
  if (event == VadEvent::Ended || (cut && transcribing())) {
    // Speech still queued after recognise would be missing from the utterance, so the run ends
    // instead of giving a shortened text.
    if (chain_.speech_waiting()) {
      return Ending{kChainEnded, CapturePipeline::kStageRecognition, 1};
    }
    chain_.finish_utterance();
    observe(core::VoiceObservation::speech_ended());
    if (partial_) {
      partial_.reset();
      // Empty text tells the receiver to clear the partial shown so far.
      events_.push_back(text_event(11, {}));
    }
  } else if (cut) {
    return Ending{10};
  }
  // Tested last, so the events this frame caused are queued before the run ends.
  if (disposition == 2) return Ending{kChainEnded, CapturePipeline::kStageRecognition, 1};
  return std::nullopt;
}

std::optional<ListeningRuntime::Ending> ListeningRuntime::take_outcomes() {
  while (auto outcome = chain_.recogniser().poll_egress()) {
    if (const auto* text = std::get_if<RecognisedText>(&*outcome)) {
      // The text is observed before the event that closes the utterance, so its own events come
      // first in the queue.
      observe(core::VoiceObservation::final_text(text->text));
    }
    // The end of the utterance's recognition; set when its result was lost.
    const bool lost = std::holds_alternative<RecognitionDropped>(*outcome);
    events_.push_back(event_of(12, lost ? 1 : 0));
    observe(core::VoiceObservation::flush());
    if (lost) return Ending{kChainEnded, CapturePipeline::kStageRecognition, 1};
  }
  return std::nullopt;
}

// The order of the steps matters: stop signals and leftover output first, then the reference, the
// microphone, the chain and finally the outcomes. Each failure leaves through end_tick.
TickOutcome ListeningRuntime::tick() {
  if (!active_) return {kInactive};
  if (parts_.monotonic() - last_snapshot_ >= kSnapshotEvery) queue_snapshot();
  // The exchange clears the signal as it reads it, so one signal ends one run.
  if (const std::uint8_t signal = stop_signal_->exchange(0, std::memory_order_acq_rel);
      signal != 0) {
    // Taken before end_tick stops the capture, so it shows the run as it was.
    queue_snapshot();
    return end_tick({12, signal});
  }
  // Every tick takes all the recogniser has made; a leftover was lost to it.
  if (chain_.recogniser().pending_output() != 0) return end_tick({kPendingOutput});

  if (parts_.reference->closed()) return end_tick({kReferenceClosed});
  // The reference is drained before the microphone, so it is already in the chain when the frames
  // heard in this tick are processed.
  while (auto taken = parts_.reference->take()) {
    chain_.publish_reference(reference_frame(*taken, turn_));
  }

  if (!parts_.microphone->running()) return end_tick({4, device_capture_.snapshot().state});
  bool heard = false;
  for (;;) {
    const auto read = device_capture_.read_one();
    if (!read) {
      // A failed capture names its failure; one that no longer runs, its state.
      const media::CaptureRefusal& refused = read.error();
      if (refused.kind == 9) return end_tick({refused.last_error});
      return end_tick({4, refused.state});
    }
    if (read->event == media::CaptureEvent::NoFrame) break;
    // Frames are taken as they are queued, so the capture's queue never fills.
    auto taken = device_capture_.take();
    if (!taken) break;
    heard = true;
    meter(taken->frame);
    chain_.publish_near_end(ProcessedNearEndFrame{std::move(taken->frame), turn_, false});
  }

  // The chain is armed for another turn. That does no harm while nothing was heard, but a frame
  // that arrives now ends the run.
  if (chain_.armed() != turn_) {
    if (!heard) return {kCompleted};
    chain_.count_inactive_frame();
    return end_tick({kChainEnded, CapturePipeline::kStageNotArmed});
  }
  // The phase is checked only when there are frames to process; an idle tick passes.
  if (heard || chain_.holds_near_end()) {
    if (chain_.state().phase == 2) {
      chain_.block();
      return end_tick({kChainEnded, CapturePipeline::kStagePhase});
    }
    if (!chain_.processing()) return end_tick({kChainEnded, CapturePipeline::kStageIdle});
  }
  while (auto frame = chain_.take_near_end()) {
    if (auto ended = process(std::move(*frame))) return end_tick(*ended);
  }
  if (chain_.processing()) chain_.state_from_phase();

  // Partials are read from the streaming recogniser only when there is no final one and no
  // transcription, and published only when the text changed.
  if (!transcribing() && !chain_.final_recognition()) {
    if (auto partial = chain_.recogniser().streaming().partial(); partial && partial != partial_) {
      partial_ = partial;
      events_.push_back(text_event(11, *partial));
    }
  }
  if (auto ended = take_outcomes()) return end_tick(*ended);
  // The session may also produce a command from the passing of time alone, without a new
  // observation.
  const core::VoiceStep step = session_.tick(clock_());
  queue_state_if_changed();
  if (step.command) handle_final_text(*step.command);
  return {kCompleted};
}

}  // namespace kova::voice
