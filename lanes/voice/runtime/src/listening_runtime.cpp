#include "kova/voice/listening_runtime.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "kova/core/wake_word.h"
#include "kova/voice/internal/saturating.h"

namespace kova::voice {
namespace {

using media::near_end::ProcessedNearEndFrame;

// A frame another turn's bus refused; one refused by an unbound or closed
// bus is dropped uncounted.
bool refused_as_stale(const media::near_end::PublishOutcome& outcome) {
  const auto* refused = std::get_if<media::near_end::Refused>(&outcome);
  return refused != nullptr && refused->reason == media::near_end::RefusedReason::SessionMismatch;
}

constexpr std::size_t kQueueFrames = 8;
constexpr std::size_t kPreRollFrames = 80;
constexpr std::uint64_t kPreRollMs = 800;
constexpr std::uint8_t kChainEnded = 16;
// Stages of the chain that can end a tick.
constexpr std::uint8_t kStageIdle = 0;
constexpr std::uint8_t kStageNotArmed = 1;
constexpr std::uint8_t kStagePhase = 2;
constexpr std::uint8_t kStageEcho = 3;
constexpr std::uint8_t kStageEchoFormat = 4;
constexpr std::uint8_t kStageKeywords = 5;
constexpr std::uint8_t kStageRecognition = 6;
constexpr std::uint8_t kStageCancel = 7;
// Tick codes.
constexpr std::uint8_t kPendingOutput = 13;
constexpr std::uint8_t kReferenceClosed = 11;
// Chain states.
constexpr std::uint8_t kArmed = 1;
constexpr std::uint8_t kBlocked = 3;
constexpr std::uint8_t kOverflowed = 4;
constexpr std::uint8_t kDisarmed = 5;
constexpr std::uint8_t kReset = 6;
constexpr std::uint8_t kStopped = 7;

void count(std::uint64_t& counter) {
  internal::add_saturating(counter, 1);
}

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

std::uint64_t frame_ms(const media::AudioFrame& frame) {
  if (frame.sample_rate == 0 || frame.channels == 0) return 0;
  return frame.samples.size() * 1000 / frame.sample_rate / frame.channels;
}

// `start` plus the milliseconds of audio the frames of `queue` hold, each
// frame measured on its own.
std::uint64_t queued_audio_ms(const std::deque<ProcessedNearEndFrame>& queue, std::uint64_t start) {
  for (const ProcessedNearEndFrame& queued : queue) start += frame_ms(queued.frame);
  return start;
}

void raise_peak(std::uint16_t& peak, const std::vector<std::int16_t>& samples) {
  for (const std::int16_t s : samples) {
    peak = std::max(peak, static_cast<std::uint16_t>(std::abs(static_cast<int>(s))));
  }
}

bool same_format(const media::AudioFrame& a, const media::AudioFrame& b) {
  return a.sample_rate == b.sample_rate && a.channels == b.channels;
}

}  // namespace

ListeningRuntime::ListeningRuntime(ListeningParts parts, Clock clock)
    : parts_(std::move(parts)),
      clock_(std::move(clock)),
      capture_(*parts_.microphone, *parts_.microphone,
               {.device = std::nullopt,
                .sample_rate = 16000,
                .channels = 1,
                .max_frame = 160,
                .queue_capacity = media::kCaptureQueueFrames},
               parts_.monotonic),
      last_snapshot_(parts_.monotonic()) {}

std::deque<ListeningEvent> ListeningRuntime::take_events() {
  return std::exchange(events_, {});
}

void ListeningRuntime::clear_chain() {
  near_end_.clear();
  reference_bus_.clear();
  keyword_queue_.clear();
  speech_queue_.clear();
  pre_roll_.clear();
  onset_ = false;
  speech_dropped_ = false;
  parts_.vad->reset();
}

void ListeningRuntime::reset_after_failure() {
  clear_chain();
  // Both cancellations always take: a fresh echo module, a fresh stream.
  parts_.echo->cancel(turn_);
  parts_.kws->reset();
  const bool recogniser_cancelled = parts_.asr->cancel(turn_).has_value();
  utterance_open_ = false;
  chain_ = after_reset(true, recogniser_cancelled, chain_.phase);
}

void ListeningRuntime::reset_for_stop() {
  clear_chain();
  chain_.state = kStopped;
  chain_.detail = 2;
}

void ListeningRuntime::state_from_phase() noexcept {
  chain_.state = chain_.phase == 0 ? 1 : chain_.phase == 1 ? 2 : kBlocked;
}

bool ListeningRuntime::processing() const noexcept {
  return chain_.state == 1 || chain_.state == 2 || chain_.state == kOverflowed;
}

void ListeningRuntime::overflowed() noexcept {
  count(counters_.overflows);
  chain_.state = kOverflowed;
}

bool ListeningRuntime::arm(std::uint64_t turn) {
  // Only a new chain or one disarmed cleanly takes a turn: a chain that a
  // reset stopped (6, 7) serves no further one, and its thread ends; the
  // next listening builds a runtime of its own.
  if (chain_.state != 0 && chain_.state != kDisarmed) return false;
  if (armed_ && turn <= *armed_) {
    count(counters_.stale_starts);
    return false;
  }
  armed_ = turn;
  near_end_.bind(turn);
  reference_bus_.bind(turn);
  clear_chain();
  // What a turn counts starts over; what tells of its boundaries stays.
  ListeningCounters kept;
  kept.stale_refusals = counters_.stale_refusals;
  kept.disarms = counters_.disarms;
  kept.inactive_frames = counters_.inactive_frames;
  kept.stale_starts = counters_.stale_starts;
  kept.stale_disarms = counters_.stale_disarms;
  counters_ = kept;
  chain_ = {kArmed, 0, 0};
  return true;
}

bool ListeningRuntime::disarm(std::uint64_t turn) {
  if (armed_ != turn) {
    count(counters_.stale_disarms);
    return false;
  }
  if (chain_.state < kArmed || chain_.state > kOverflowed) return false;
  clear_chain();
  near_end_.close(turn);
  reference_bus_.close(turn);
  count(counters_.disarms);
  parts_.echo->cancel(turn);
  parts_.kws->reset();
  (void)parts_.asr->cancel(turn);
  utterance_open_ = false;
  // The echo canceller's cancel always takes, so the chain may be armed again.
  chain_.state = kDisarmed;
  chain_.detail = 0;
  return true;
}

std::expected<void, StartRefusal> ListeningRuntime::begin() {
  session_ = core::VoiceSession();
  const auto started = capture_.start();
  if (!started) {
    return std::unexpected(StartRefusal{4, started.error().kind, started.error().last_error});
  }
  const std::uint64_t turn = started->snapshot.capture;
  if (!arm(turn)) {
    (void)capture_.stop();
    return std::unexpected(StartRefusal{15, 0, 0});
  }
  turn_ = turn;
  (void)parts_.asr->cancel(turn_);
  partial_.reset();
  utterance_open_ = false;
  active_ = true;
  last_snapshot_ = parts_.monotonic();
  published_state_.reset();
  session_.set_state(core::VoiceState::Listening, clock_());
  queue_state_if_changed();
  return {};
}

std::expected<void, StartRefusal> ListeningRuntime::start() {
  events_.clear();
  return begin();
}

std::expected<void, StartRefusal> ListeningRuntime::restart() {
  if (active_) return std::unexpected(StartRefusal{kInactive, 0});
  if (auto started = begin(); !started) return started;
  rearm_recognizer();
  std::erase_if(events_, [](const ListeningEvent& e) { return e.code == kChainEnded; });
  return {};
}

void ListeningRuntime::stop() {
  if (!active_) return;
  (void)capture_.stop();
  // Whatever turn the chain is armed for ends with the runtime's, so that
  // the chain is never left busy.
  if (armed_) (void)disarm(*armed_);
  utterance_open_ = false;
  active_ = false;
  session_ = core::VoiceSession();
  queue_state_if_changed();
}

void ListeningRuntime::renew_recognizer(bool final_mode) {
  parts_.asr->begin_turn(final_mode);
  final_enabled_ = final_mode;
  partial_.reset();
  utterance_open_ = false;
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
  if (state == published_state_) return;
  published_state_ = state;
  ListeningEvent event = event_of(5);
  event.state = state;
  events_.push_back(std::move(event));
}

void ListeningRuntime::queue_snapshot() {
  ListeningEvent event = event_of(static_cast<std::uint8_t>(session_.mode()));
  event.snapshot = std::make_shared<const ListeningSnapshot>(ListeningSnapshot{
      parts_.vad->phase(), chain_, counters_, pre_roll_.size(), speech_queue_.size(),
      capture_.snapshot(), parts_.microphone->evicted_frames()});
  events_.push_back(std::move(event));
  last_snapshot_ = parts_.monotonic();
}

void ListeningRuntime::observe(const core::VoiceObservation& observation) {
  const core::VoiceStep step = session_.observe(observation, clock_());
  queue_state_if_changed();
  if (step.command) handle_final_text(*step.command);
}

void ListeningRuntime::handle_final_text(const std::string& text) {
  if (!transcribing() && core::is_stop_command(text)) {
    events_.push_back(event_of(4));
    return;
  }
  events_.push_back(text_event(6, text));
  if (mode_b_) {
    ListeningEvent transcript = text_event(15, text);
    count(mode_b_sequence_);
    transcript.sequence = mode_b_sequence_;
    events_.push_back(std::move(transcript));
  } else if (mode_a_) {
    ListeningEvent transcript = text_event(14, text);
    count(mode_a_sequence_);
    transcript.sequence = mode_a_sequence_;
    transcript.value = final_enabled_ && parts_.asr->has_final() ? 1 : 0;
    events_.push_back(std::move(transcript));
  } else {
    ListeningEvent planned = event_of(7);
    planned.plan = core::plan_command(text, {clock_(), parts_.utc_offset_seconds});
    events_.push_back(std::move(planned));
  }
}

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
  if (++level_frames_ == 4) {
    events_.push_back(event_of(9, level_max_));
    level_max_ = 0;
    level_frames_ = 0;
  }
}

std::optional<ListeningRuntime::Ending> ListeningRuntime::spot_keywords() {
  while (!keyword_queue_.empty() && processing()) {
    const auto hit = parts_.kws->inspect(keyword_queue_.front());
    if (!hit) {
      reset_after_failure();
      return Ending{kChainEnded, kStageKeywords, 1};
    }
    // The spotter has taken the frame into its keyword stream in whatever
    // it answers, an overflow too; offered again, the stream would hear the
    // same audio twice.
    keyword_queue_.pop_front();
    count(counters_.keyword_frames);
    if (*hit >= 3) {
      overflowed();
      break;
    }
    state_from_phase();
    if (*hit == 0) break;
    if (*hit == 1) {
      count(counters_.conversation_keywords);
      observe(core::VoiceObservation::wake());
    } else if (*hit == 2) {
      count(counters_.interrupt_keywords);
      if (!transcribing()) {
        observe(core::VoiceObservation::interrupt());
        events_.push_back(event_of(4));
      }
    }
  }
  return std::nullopt;
}

std::optional<ListeningRuntime::Ending> ListeningRuntime::recognise() {
  while (processing()) {
    if (pre_roll_.empty()) onset_ = false;
    std::deque<ProcessedNearEndFrame>& from = onset_ ? pre_roll_ : speech_queue_;
    if (from.empty()) {
      state_from_phase();
      return std::nullopt;
    }
    const auto accepted = parts_.asr->accept(from.front().frame, from.front().session);
    if (!accepted) {
      const auto kind = static_cast<std::uint8_t>(accepted.error());
      reset_after_failure();
      return Ending{kChainEnded, kStageRecognition, kind};
    }
    from.pop_front();
    count(counters_.recognition_frames);
    utterance_open_ = true;
    state_from_phase();
  }
  return std::nullopt;
}

std::optional<ListeningRuntime::Ending> ListeningRuntime::process(ProcessedNearEndFrame frame) {
  const auto reference = reference_bus_.take();
  if (reference && !same_format(reference->frame, frame.frame)) {
    reset_after_failure();
    return Ending{kChainEnded, kStageEcho, 2};
  }
  raise_peak(counters_.input_peak, frame.frame.samples);
  const auto processed = parts_.echo->process(media::SessionFrame{frame.frame, frame.session},
                                              reference ? &*reference : nullptr);
  if (!processed) {
    const auto kind = static_cast<std::uint8_t>(processed.error());
    reset_after_failure();
    return Ending{kChainEnded, kStageEcho, kind};
  }
  if (!same_format(processed->frame, frame.frame)) {
    reset_after_failure();
    return Ending{kChainEnded, kStageEchoFormat, 0};
  }
  raise_peak(counters_.output_peak, processed->frame.samples);
  ProcessedNearEndFrame clean{processed->frame, frame.session, false};
  const VadObservation seen = parts_.vad->observe(clean.frame.samples);
  if (seen.event != VadEvent::NoChange) count(counters_.transitions);
  if (seen.event == VadEvent::Started) onset_ = true;

  if (keyword_queue_.size() >= kQueueFrames) {
    overflowed();
  } else {
    keyword_queue_.push_back(clean.duplicate_bounded());
  }

  std::uint8_t disposition = 0;
  if (seen.active) {
    if (speech_dropped_) {
      disposition = 2;
    } else if (speech_queue_.size() >= kQueueFrames) {
      overflowed();
      count(counters_.speech_overflows);
      utterance_open_ = false;
      if (!parts_.asr->cancel(turn_)) {
        reset_for_stop();
        return Ending{kChainEnded, kStageCancel, 2};
      }
      speech_queue_.clear();
      pre_roll_.clear();
      speech_dropped_ = true;
      disposition = 2;
    } else {
      speech_queue_.push_back(std::move(clean));
      disposition = 1;
    }
  } else if (!onset_) {
    pre_roll_.push_back(std::move(clean));
    while (pre_roll_.size() > kPreRollFrames || queued_audio_ms(pre_roll_, 0) > kPreRollMs) {
      pre_roll_.pop_front();
    }
  }
  count(counters_.processed);
  state_from_phase();

  switch (seen.event) {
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
  if (auto ended = recognise()) return ended;

  const bool cut = seen.event == VadEvent::Cut;
  if (seen.event == VadEvent::Ended || (cut && transcribing())) {
    if (!speech_queue_.empty()) return Ending{kChainEnded, kStageRecognition, 1};
    if (utterance_open_) parts_.asr->finish_utterance();
    utterance_open_ = false;
    observe(core::VoiceObservation::speech_ended());
    if (partial_) {
      partial_.reset();
      events_.push_back(text_event(11, {}));
    }
  } else if (cut) {
    return Ending{10};
  }
  if (disposition == 2) return Ending{kChainEnded, kStageRecognition, 1};
  return std::nullopt;
}

std::optional<ListeningRuntime::Ending> ListeningRuntime::take_outcomes() {
  while (auto outcome = parts_.asr->poll_egress()) {
    if (const auto* text = std::get_if<RecognisedText>(&*outcome)) {
      observe(core::VoiceObservation::final_text(text->text));
    }
    // The end of the utterance's recognition; set when its result was lost.
    const bool lost = std::holds_alternative<RecognitionDropped>(*outcome);
    events_.push_back(event_of(12, lost ? 1 : 0));
    observe(core::VoiceObservation::flush());
    if (lost) return Ending{kChainEnded, kStageRecognition, 1};
  }
  return std::nullopt;
}

TickOutcome ListeningRuntime::tick() {
  if (!active_) return {kInactive};
  if (parts_.monotonic() - last_snapshot_ >= kSnapshotEvery) queue_snapshot();
  if (const std::uint8_t signal = stop_signal_->exchange(0, std::memory_order_acq_rel);
      signal != 0) {
    queue_snapshot();
    return end_tick({12, signal});
  }
  // Every tick takes all the recogniser has made; a leftover was lost to it.
  if (parts_.asr->pending_output() != 0) return end_tick({kPendingOutput});

  if (parts_.reference->closed()) return end_tick({kReferenceClosed});
  while (auto taken = parts_.reference->take()) {
    const auto outcome = reference_bus_.publish(reference_frame(*taken, turn_));
    if (std::holds_alternative<media::near_end::Published>(outcome)) {
      count(counters_.reference_published);
    } else if (std::holds_alternative<media::near_end::Full>(outcome)) {
      overflowed();
    } else if (refused_as_stale(outcome)) {
      count(counters_.stale_refusals);
    }
  }

  if (!parts_.microphone->running()) return end_tick({4, capture_.snapshot().state});
  bool heard = false;
  for (;;) {
    const auto read = capture_.read_one();
    if (!read) {
      // A failed capture names its failure; one that no longer runs, its state.
      const media::CaptureRefusal& refused = read.error();
      if (refused.kind == 9) return end_tick({refused.last_error});
      return end_tick({4, refused.state});
    }
    if (read->event == media::CaptureEvent::NoFrame) break;
    // Frames are taken as they are queued, so the capture's queue never fills.
    auto taken = capture_.take();
    if (!taken) break;
    heard = true;
    meter(taken->frame);
    if (chain_.state == kReset || chain_.state == kStopped) continue;
    const auto outcome =
        near_end_.publish(ProcessedNearEndFrame{std::move(taken->frame), turn_, false});
    if (std::holds_alternative<media::near_end::Published>(outcome)) {
      count(counters_.near_end_published);
    } else if (std::holds_alternative<media::near_end::Full>(outcome)) {
      overflowed();
      count(counters_.near_end_overflows);
    } else if (refused_as_stale(outcome)) {
      count(counters_.stale_refusals);
    }
  }

  if (armed_ != turn_) {
    if (!heard) return {kCompleted};
    count(counters_.inactive_frames);
    return end_tick({kChainEnded, kStageNotArmed});
  }
  if (heard || near_end_.depth() > 0) {
    if (chain_.phase == 2) {
      chain_.state = kBlocked;
      return end_tick({kChainEnded, kStagePhase});
    }
    if (!processing()) return end_tick({kChainEnded, kStageIdle});
  }
  while (auto frame = near_end_.take()) {
    if (auto ended = process(std::move(*frame))) return end_tick(*ended);
  }
  if (processing()) state_from_phase();

  if (!transcribing() && !final_enabled_) {
    if (auto partial = parts_.asr->streaming().partial(); partial && partial != partial_) {
      partial_ = partial;
      events_.push_back(text_event(11, *partial));
    }
  }
  if (auto ended = take_outcomes()) return end_tick(*ended);
  const core::VoiceStep step = session_.tick(clock_());
  queue_state_if_changed();
  if (step.command) handle_final_text(*step.command);
  return {kCompleted};
}

}  // namespace kova::voice
