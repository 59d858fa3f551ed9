/*
 * Takes microphone frames for one numbered turn at a time through echo cancellation, voice
 * activity detection, keyword spotting and speech recognition. After arm, the publish methods fill
 * two buses; classify pairs a near-end frame with a waiting reference frame, cleans it and sorts
 * it into the keyword queue and either the speech queue or the pre-roll. spot_next and recognise
 * then drain those queues, but only while the chain state says it is processing. A stage failure
 * empties everything and comes back as a ChainEnd, while a full queue is counted and work goes on.
 * disarm closes the turn and leaves the chain ready for a higher turn number.
 */
#include "kova/voice/capture_pipeline.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <variant>
#include <vector>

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

// Chain states.
constexpr std::uint8_t kArmed = 1;
// The numeric order matters: disarm takes the range from kArmed to kOverflowed as busy. State 2
// lies in that range without a name; state_from_phase sets it for phase 1.
constexpr std::uint8_t kBlocked = 3;
constexpr std::uint8_t kOverflowed = 4;
constexpr std::uint8_t kDisarmed = 5;
constexpr std::uint8_t kReset = 6;
constexpr std::uint8_t kStopped = 7;

void count(std::uint64_t& counter) {
  internal::add_saturating(counter, 1);
}

// Whole milliseconds, rounded down: 480 mono samples at 16,000 Hz give 480 * 1000 / 16000 = 30. A
// zero rate or channel count gives 0 instead of a division by zero.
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

// The sample is widened to int first because -32768 has no positive 16-bit counterpart; its
// magnitude 32768 still fits the unsigned peak.
void raise_peak(std::uint16_t& peak, const std::vector<std::int16_t>& samples) {
  for (const std::int16_t s : samples) {
    peak = std::max(peak, static_cast<std::uint16_t>(std::abs(static_cast<int>(s))));
  }
}

bool same_format(const media::AudioFrame& a, const media::AudioFrame& b) {
  return a.sample_rate == b.sample_rate && a.channels == b.channels;
}

}  // namespace

CapturePipeline::CapturePipeline(PipelineConfig config, media::near_end::AecPort& echo,
                                 media::near_end::KwsPort& kws, SherpaAsr& asr, SileroVad& vad)
    : config_(config),
      near_end_(config.near_end_frames),
      reference_bus_(config.reference_frames),
      echo_(echo),
      asr_(asr),
      kws_(kws),
      vad_(vad) {}

// Chain state, counters, armed turn and recogniser stay as they are, so callers must set the state
// and cancel the recogniser themselves.
void CapturePipeline::clear() {
  near_end_.clear();
  reference_bus_.clear();
  keyword_queue_.clear();
  speech_queue_.clear();
  pre_roll_.clear();
  onset_ = false;
  speech_dropped_ = false;
  vad_.reset();
}

// The armed turn and the counters survive, so a report made afterwards still tells which turn
// failed. Whether the recogniser took its cancellation is passed to after_reset, which picks the
// state that follows.
void CapturePipeline::reset_after_failure() {
  clear();
  const std::uint64_t turn = armed_.value_or(0);
  // Both cancellations always take: a fresh echo module, a fresh stream.
  echo_.cancel(turn);
  kws_.reset();
  const bool recogniser_cancelled = asr_.cancel(turn).has_value();
  utterance_open_ = false;
  chain_ = after_reset(true, recogniser_cancelled, chain_.phase);
}

// Taken when the recogniser refuses to cancel after a speech overflow. kStopped lies outside
// processing(), so spot_next and recognise do nothing more, and arm answers Busy.
void CapturePipeline::reset_for_stop() {
  clear();
  chain_.state = kStopped;
  chain_.detail = 2;
}

PipelineReport CapturePipeline::report() const {
  return {.chain = chain_,
          .counters = counters_,
          .armed = armed_,
          .vad_phase = vad_.phase(),
          .near_end_frames = near_end_.depth(),
          .reference_frames = reference_bus_.depth(),
          .keyword_queue = keyword_queue_.size(),
          .speech_queue = speech_queue_.size(),
          .pre_roll_frames = pre_roll_.size()};
}

// Also ends an overflow: a kOverflowed set earlier in the same classify call is replaced here, and
// what lasts of it is the counter.
void CapturePipeline::state_from_phase() noexcept {
  chain_.state = chain_.phase == 0 ? 1 : chain_.phase == 1 ? 2 : kBlocked;
}

void CapturePipeline::block() noexcept {
  chain_.state = kBlocked;
}

// An overflowed chain still counts as processing, otherwise its full queues could not be drained.
bool CapturePipeline::processing() const noexcept {
  return chain_.state == 1 || chain_.state == 2 || chain_.state == kOverflowed;
}

void CapturePipeline::overflowed() noexcept {
  count(counters_.overflows);
  chain_.state = kOverflowed;
}

void CapturePipeline::count_inactive_frame() noexcept {
  count(counters_.inactive_frames);
}

std::expected<PipelineReport, ArmRefusal> CapturePipeline::arm(std::uint64_t turn) {
  // Only a new chain or one disarmed cleanly takes a turn: a chain that a
  // reset stopped (6, 7) serves no further one, and its thread ends; the
  // next listening builds a runtime of its own.
  if (chain_.state != 0 && chain_.state != kDisarmed) return std::unexpected(ArmRefusal::Busy);
  // Turn numbers must rise strictly. disarm leaves armed_ set, so after turn 5 has ended, 5 and 4
  // are still stale and 6 is taken.
  if (armed_ && turn <= *armed_) {
    count(counters_.stale_starts);
    return std::unexpected(ArmRefusal::StaleTurn);
  }
  armed_ = turn;
  near_end_.bind(turn);
  reference_bus_.bind(turn);
  clear();
  // What a turn counts starts over; what tells of its boundaries stays.
  ListeningCounters kept;
  kept.stale_refusals = counters_.stale_refusals;
  kept.disarms = counters_.disarms;
  kept.inactive_frames = counters_.inactive_frames;
  kept.stale_starts = counters_.stale_starts;
  kept.stale_disarms = counters_.stale_disarms;
  counters_ = kept;
  chain_ = {kArmed, 0, 0};
  return report();
}

std::expected<PipelineReport, DisarmRefusal> CapturePipeline::disarm(std::uint64_t turn) {
  // An empty armed_ equals no number, so a disarm before the first arm is answered with OtherTurn
  // too.
  if (armed_ != turn) {
    count(counters_.stale_disarms);
    return std::unexpected(DisarmRefusal::OtherTurn);
  }
  // A second disarm of the same turn ends here, as the first one left kDisarmed; so does one after
  // a failure reset.
  if (chain_.state < kArmed || chain_.state > kOverflowed) {
    return std::unexpected(DisarmRefusal::NotBusy);
  }
  clear();
  near_end_.close(turn);
  reference_bus_.close(turn);
  count(counters_.disarms);
  echo_.cancel(turn);
  kws_.reset();
  (void)asr_.cancel(turn);
  utterance_open_ = false;
  // The echo canceller's cancel always takes, so the chain may be armed again.
  chain_.state = kDisarmed;
  chain_.detail = 0;
  return report();
}

// A refused disarm is ignored, since the chain may already have been reset by a failure; the open
// utterance is forgotten either way.
void CapturePipeline::end_turn() {
  if (armed_) (void)disarm(*armed_);
  utterance_open_ = false;
}

void CapturePipeline::renew_recognizer(bool final_mode) {
  asr_.begin_turn(final_mode);
  final_enabled_ = final_mode;
  utterance_open_ = false;
}

// The queues are left alone, so frames already waiting still go to the recogniser at the next
// recognise.
void CapturePipeline::cancel_recognition() {
  (void)asr_.cancel(armed_.value_or(0));
  utterance_open_ = false;
}

// Reaches the recogniser only if it has accepted a frame since the last finish or cancel; a
// repeated call does nothing.
void CapturePipeline::finish_utterance() {
  if (utterance_open_) asr_.finish_utterance();
  utterance_open_ = false;
}

void CapturePipeline::publish_reference(const media::SessionFrame& frame) {
  const auto outcome = reference_bus_.publish(frame);
  if (std::holds_alternative<media::near_end::Published>(outcome)) {
    count(counters_.reference_published);
  } else if (std::holds_alternative<media::near_end::Full>(outcome)) {
    overflowed();
  } else if (refused_as_stale(outcome)) {
    count(counters_.stale_refusals);
  }
}

void CapturePipeline::publish_near_end(const ProcessedNearEndFrame& frame) {
  // Without this check a full bus would move a reset or stopped chain to kOverflowed, which
  // processing() takes for a running one.
  if (chain_.state == kReset || chain_.state == kStopped) return;
  const auto outcome = near_end_.publish(frame);
  if (std::holds_alternative<media::near_end::Published>(outcome)) {
    count(counters_.near_end_published);
  } else if (std::holds_alternative<media::near_end::Full>(outcome)) {
    // A full near-end bus raises two counters, the general one for overflows and its own.
    overflowed();
    count(counters_.near_end_overflows);
  } else if (refused_as_stale(outcome)) {
    count(counters_.stale_refusals);
  }
}

std::expected<Classified, ChainEnd> CapturePipeline::classify(ProcessedNearEndFrame frame) {
  // One reference frame at most is used up per near-end frame. An empty bus is no error: the echo
  // stage is then given a null reference.
  const auto reference = reference_bus_.take();
  if (reference && !same_format(reference->frame, frame.frame)) {
    reset_after_failure();
    return std::unexpected(ChainEnd{kStageEcho, 2});
  }
  raise_peak(counters_.input_peak, frame.frame.samples);
  const auto processed = echo_.process(media::SessionFrame{frame.frame, frame.session},
                                       reference ? &*reference : nullptr);
  if (!processed) {
    const auto kind = static_cast<std::uint8_t>(processed.error());
    reset_after_failure();
    return std::unexpected(ChainEnd{kStageEcho, kind});
  }
  if (!same_format(processed->frame, frame.frame)) {
    reset_after_failure();
    return std::unexpected(ChainEnd{kStageEchoFormat, 0});
  }
  raise_peak(counters_.output_peak, processed->frame.samples);
  ProcessedNearEndFrame clean{processed->frame, frame.session, false};
  // The detector hears the frame after echo cancellation, so its decision rests on the cleaned
  // audio.
  Classified classified{.seen = vad_.observe(clean.frame.samples)};
  const VadObservation& seen = classified.seen;
  if (seen.event != VadEvent::NoChange) count(counters_.transitions);
  // From here the pre-roll is frozen: quiet frames are no longer added until recognise has drained
  // it and lowered the flag.
  if (seen.event == VadEvent::Started) onset_ = true;

  if (keyword_queue_.size() >= config_.queue_frames) {
    overflowed();
  } else {
    // Keywords are sought in quiet frames as well as in speech. This queue needs a copy because
    // the frame itself is moved into another queue below.
    keyword_queue_.push_back(clean.duplicate_bounded());
  }

  if (seen.active) {
    if (speech_dropped_) {
      classified.disposition = 2;
    } else if (speech_queue_.size() >= config_.queue_frames) {
      overflowed();
      count(counters_.speech_overflows);
      // Speech that lost frames is given up as a whole: the recogniser is cancelled, the waiting
      // speech and pre-roll are discarded, and later active frames get disposition 2 until clear()
      // lowers the flag.
      utterance_open_ = false;
      if (!asr_.cancel(armed_.value_or(0))) {
        reset_for_stop();
        return std::unexpected(ChainEnd{kStageCancel, 2});
      }
      speech_queue_.clear();
      pre_roll_.clear();
      speech_dropped_ = true;
      classified.disposition = 2;
    } else {
      speech_queue_.push_back(std::move(clean));
      classified.disposition = 1;
    }
  } else if (!onset_) {
    pre_roll_.push_back(std::move(clean));
    // Both limits hold, frames and milliseconds, and the oldest audio goes first. With
    // pre_roll_frames at 0 the frame just added is dropped again at once.
    while (pre_roll_.size() > config_.pre_roll_frames ||
           queued_audio_ms(pre_roll_, 0) > kPreRollMs) {
      pre_roll_.pop_front();
    }
  }
  count(counters_.processed);
  state_from_phase();
  return classified;
}

// Nothing means there was no frame to inspect or the chain is not processing; otherwise the answer
// is the spotter's result or the end of the chain.
std::optional<std::expected<media::near_end::KeywordHit, ChainEnd>> CapturePipeline::spot_next() {
  if (keyword_queue_.empty() || !processing()) return std::nullopt;
  const auto hit = kws_.inspect(keyword_queue_.front());
  if (!hit) {
    reset_after_failure();
    return std::unexpected(ChainEnd{kStageKeywords, 1});
  }
  // The spotter has taken the frame into its keyword stream in whatever it
  // answers, an overflow too; offered again, the stream would hear the same
  // audio twice.
  keyword_queue_.pop_front();
  count(counters_.keyword_frames);
  // Returns before state_from_phase, so the chain stays kOverflowed until a later step succeeds.
  if (*hit >= 3) {
    overflowed();
    return *hit;
  }
  state_from_phase();
  if (*hit == 1) count(counters_.conversation_keywords);
  if (*hit == 2) count(counters_.interrupt_keywords);
  return *hit;
}

std::optional<ChainEnd> CapturePipeline::recognise() {
  while (processing()) {
    // The pre-roll goes first, so the recogniser hears the lead-in before the speech: three
    // pre-roll and two speech frames arrive as p1 p2 p3 s1 s2. Once it is empty the flag falls and
    // classify may fill it anew.
    if (pre_roll_.empty()) onset_ = false;
    std::deque<ProcessedNearEndFrame>& from = onset_ ? pre_roll_ : speech_queue_;
    if (from.empty()) {
      state_from_phase();
      return std::nullopt;
    }
    const auto accepted = asr_.accept(from.front().frame, from.front().session);
    if (!accepted) {
      const auto kind = static_cast<std::uint8_t>(accepted.error());
      reset_after_failure();
      return ChainEnd{kStageRecognition, kind};
    }
    from.pop_front();
    count(counters_.recognition_frames);
    utterance_open_ = true;
    state_from_phase();
  }
  // Reached when the chain is not processing, so no failure here does not mean that the queues are
  // empty.
  return std::nullopt;
}

}  // namespace kova::voice
