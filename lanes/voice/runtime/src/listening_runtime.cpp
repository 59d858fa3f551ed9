#include "kova/voice/listening_runtime.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kova/core/wake_word.h"
#include "kova/voice/internal/saturating.h"

namespace kova::voice {
namespace {

using Ending = std::pair<std::uint8_t, std::uint8_t>;
using media::near_end::ProcessedNearEndFrame;

constexpr std::size_t kQueueFrames = 8;
constexpr std::size_t kPreRollFrames = 80;
constexpr std::uint64_t kPreRollMs = 800;
constexpr std::uint8_t kChainEnded = 16;

void count(std::uint64_t& counter) {
  internal::add_saturating(counter, 1);
}

ListeningEvent event_of(std::uint8_t code, std::uint8_t value = 0, std::uint8_t detail = 0) {
  ListeningEvent event;
  event.code = code;
  event.value = value;
  event.detail = detail;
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

}  // namespace

ListeningRuntime::ListeningRuntime(ListeningParts parts, Clock clock)
    : parts_(std::move(parts)), clock_(std::move(clock)), session_(parts_.stands_alone) {}

std::deque<ListeningEvent> ListeningRuntime::take_events() {
  return std::exchange(events_, {});
}

void ListeningRuntime::clear_chain() {
  near_end_.clear();
  reference_bus_.clear();
  keyword_queue_.clear();
  speech_queue_.clear();
  pre_roll_.clear();
  pre_roll_ms_ = 0;
  onset_ = false;
  speech_dropped_ = false;
  parts_.vad->reset();
}

std::expected<void, media::DeviceFault> ListeningRuntime::start() {
  events_.clear();
  session_ = core::VoiceSession(parts_.stands_alone);
  const auto turn = parts_.microphone->start_device({16000, 1, {}});
  if (!turn) return std::unexpected(turn.error());
  capture_session_ = *turn;
  turn_ = *turn;
  near_end_.bind(*turn);
  reference_bus_.bind(*turn);
  clear_chain();
  parts_.asr->restart();
  partial_.reset();
  active_ = true;
  session_.set_state(core::VoiceState::Listening, clock_());
  queue_state_if_changed();
  return {};
}

void ListeningRuntime::stop() {
  if (!active_) return;
  (void)parts_.microphone->stop_device(capture_session_);
  clear_chain();
  parts_.echo->cancel(capture_session_);
  parts_.kws->reset();
  parts_.asr->restart();
  if (turn_) {
    near_end_.close(*turn_);
    reference_bus_.close(*turn_);
  }
  active_ = false;
  session_ = core::VoiceSession(parts_.stands_alone);
  queue_state_if_changed();
}

Ending ListeningRuntime::end_tick(std::uint8_t code, std::uint8_t detail) {
  stop();
  events_.push_back(event_of(16, code, detail));
  return {code, detail};
}

void ListeningRuntime::queue_state_if_changed() {
  const core::VoiceState state = session_.state();
  if (state == published_state_) return;
  published_state_ = state;
  ListeningEvent event = event_of(5);
  event.state = state;
  events_.push_back(std::move(event));
}

void ListeningRuntime::observe(const core::VoiceObservation& observation) {
  const core::VoiceStep step = session_.observe(observation, clock_());
  queue_state_if_changed();
  if (step.command) handle_final_text(*step.command);
}

void ListeningRuntime::handle_final_text(const std::string& text) {
  if (core::is_stop_command(text)) {
    events_.push_back(event_of(4));
    return;
  }
  events_.push_back(text_event(6, text));
  ListeningEvent planned = event_of(7);
  planned.plan = core::plan_command(text, {clock_(), parts_.utc_offset_seconds});
  events_.push_back(std::move(planned));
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

std::optional<Ending> ListeningRuntime::spot_keywords() {
  while (!keyword_queue_.empty()) {
    const auto hit = parts_.kws->inspect(keyword_queue_.front());
    if (!hit) {
      clear_chain();
      parts_.kws->reset();
      parts_.asr->restart();
      return Ending{kChainEnded, 5};
    }
    keyword_queue_.pop_front();
    count(counters_.keyword_frames);
    if (*hit == 0) break;
    if (*hit == 1) {
      count(counters_.conversation_keywords);
      observe(core::VoiceObservation::wake());
    } else if (*hit == 2) {
      count(counters_.interrupt_keywords);
      observe(core::VoiceObservation::interrupt());
      events_.push_back(event_of(4));
    } else {
      count(counters_.overflows);
      break;
    }
  }
  return std::nullopt;
}

std::optional<Ending> ListeningRuntime::recognise() {
  for (;;) {
    if (pre_roll_.empty()) onset_ = false;
    std::deque<ProcessedNearEndFrame>& from = onset_ ? pre_roll_ : speech_queue_;
    if (from.empty()) return std::nullopt;
    if (!parts_.asr->accept(from.front().frame, from.front().session)) {
      clear_chain();
      parts_.kws->reset();
      parts_.asr->restart();
      return Ending{kChainEnded, 6};
    }
    if (&from == &pre_roll_) pre_roll_ms_ -= std::min(pre_roll_ms_, frame_ms(from.front().frame));
    from.pop_front();
    count(counters_.recognition_frames);
    utterance_open_ = true;
  }
}

std::optional<Ending> ListeningRuntime::process(ProcessedNearEndFrame frame) {
  const auto reference = reference_bus_.take();
  if (reference && (reference->frame.sample_rate != frame.frame.sample_rate ||
                    reference->frame.channels != frame.frame.channels)) {
    clear_chain();
    return Ending{kChainEnded, 3};
  }
  const auto processed = parts_.echo->process(media::SessionFrame{frame.frame, frame.session},
                                              reference ? &*reference : nullptr);
  if (!processed) {
    clear_chain();
    return Ending{kChainEnded, 3};
  }
  ProcessedNearEndFrame clean{processed->frame, frame.session, false};
  const VadObservation seen = parts_.vad->observe(clean.frame.samples);
  if (seen.event != VadEvent::NoChange) count(counters_.transitions);
  if (seen.event == VadEvent::Started) onset_ = true;

  if (keyword_queue_.size() >= kQueueFrames) {
    count(counters_.overflows);
  } else {
    keyword_queue_.push_back(clean.duplicate_bounded());
  }

  std::uint8_t disposition = 0;
  if (seen.active) {
    if (speech_dropped_) {
      disposition = 2;
    } else if (speech_queue_.size() >= kQueueFrames) {
      count(counters_.overflows);
      count(counters_.speech_overflows);
      parts_.asr->restart();
      speech_queue_.clear();
      pre_roll_.clear();
      pre_roll_ms_ = 0;
      speech_dropped_ = true;
      disposition = 2;
    } else {
      speech_queue_.push_back(std::move(clean));
      disposition = 1;
    }
  } else if (!onset_) {
    pre_roll_ms_ += frame_ms(clean.frame);
    pre_roll_.push_back(std::move(clean));
    while (pre_roll_.size() > kPreRollFrames || pre_roll_ms_ > kPreRollMs) {
      pre_roll_ms_ -= std::min(pre_roll_ms_, frame_ms(pre_roll_.front().frame));
      pre_roll_.pop_front();
    }
  }
  count(counters_.processed);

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

  if (seen.event == VadEvent::Ended) {
    if (!speech_queue_.empty()) return Ending{kChainEnded, 6};
    if (utterance_open_) parts_.asr->finish_utterance();
    utterance_open_ = false;
    observe(core::VoiceObservation::speech_ended());
    if (partial_) {
      partial_.reset();
      events_.push_back(text_event(11, {}));
    }
  }
  if (seen.event == VadEvent::Cut) return Ending{10, 0};
  if (disposition == 2) return Ending{kChainEnded, 6};
  return std::nullopt;
}

void ListeningRuntime::take_outcomes() {
  while (auto outcome = parts_.asr->poll()) {
    if (const auto* text = std::get_if<RecognisedText>(&*outcome)) {
      observe(core::VoiceObservation::final_text(text->text));
      observe(core::VoiceObservation::flush());
    }
  }
}

std::pair<std::uint8_t, std::uint8_t> ListeningRuntime::tick() {
  if (!active_) return {kInactive, 0};

  while (auto taken = parts_.reference->take()) {
    const auto outcome = reference_bus_.publish(reference_frame(*taken, *turn_));
    if (std::holds_alternative<media::near_end::Published>(outcome)) {
      count(counters_.reference_published);
    } else {
      count(counters_.overflows);
    }
  }

  if (!parts_.microphone->running()) return end_tick(4, 0);
  for (;;) {
    auto read = parts_.microphone->read_frame(capture_session_, 160);
    if (!read) {
      const auto kind = static_cast<std::uint8_t>(read.error());
      return end_tick(kind <= 3 ? static_cast<std::uint8_t>(7 + kind) : 11, 0);
    }
    if (!*read) break;
    meter(**read);
    const auto outcome = near_end_.publish(ProcessedNearEndFrame{std::move(**read), *turn_, false});
    if (std::holds_alternative<media::near_end::Published>(outcome)) {
      count(counters_.near_end_published);
    } else {
      count(counters_.overflows);
    }
  }

  while (auto frame = near_end_.take()) {
    if (auto ended = process(std::move(*frame))) return end_tick(ended->first, ended->second);
  }

  if (auto partial = parts_.asr->partial(); partial && partial != partial_) {
    partial_ = partial;
    events_.push_back(text_event(11, *partial));
  }
  take_outcomes();
  const core::VoiceStep step = session_.tick(clock_());
  queue_state_if_changed();
  if (step.command) handle_final_text(*step.command);
  return {kCompleted, 0};
}

}  // namespace kova::voice
