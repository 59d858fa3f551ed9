/*
 * Turns voice observations and the passing of time into commands, using a small state machine that
 * sleeps, listens, hears and pauses. Both tick and observe run overdue timeouts first and the
 * pending flush last, then report through step, which hands out at most one queued command. A
 * final text that reads as unfinished is held in pending_ and joined with the next one, until it
 * is complete, flushed or timed out. State changes made here restart state_since_, from which the
 * timeouts are measured.
 */
#include "kova/core/voice_session.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/contracts/voice.h"
#include "kova/core/text.h"

namespace kova::core {
namespace {

using contracts::Timestamp;

// The bytes of a final text up to which it is read without a table of
// where its characters begin.
constexpr std::size_t kShortText = 80;

// Sticks at the largest value instead of wrapping to zero.
void bump(std::uint64_t& counter) noexcept {
  if (counter != std::numeric_limits<std::uint64_t>::max()) ++counter;
}

// Whether at least `duration` has passed from `since` to `now`, computed
// exactly on whole seconds and nanoseconds (a clock that went back has not
// passed any time).
bool elapsed_at_least(Timestamp since, Timestamp now, std::chrono::nanoseconds duration) noexcept {
  constexpr std::int64_t kNanos = Timestamp::kNanosPerSecond;
  // From 10 s 900,000,000 ns to 12 s 100,000,000 ns the differences are 2 and -800,000,000; one
  // borrow makes them 1 and 200,000,000, so a wait of 1.2 s has just passed.
  std::int64_t seconds = now.seconds() - since.seconds();
  std::int64_t nanos = std::int64_t{now.nanos()} - std::int64_t{since.nanos()};
  while (nanos < 0) {
    nanos += kNanos;
    --seconds;
  }
  while (nanos >= kNanos) {
    nanos -= kNanos;
    ++seconds;
  }
  // A negative duration counts as zero, which is met as soon as now equals since.
  const std::int64_t wanted = std::max<std::int64_t>(duration.count(), 0);
  const std::int64_t wanted_seconds = wanted / kNanos;
  const std::int64_t wanted_nanos = wanted % kNanos;
  return seconds > wanted_seconds || (seconds == wanted_seconds && nanos >= wanted_nanos);
}

// validate_transcript(text) succeeds exactly for the canonical transcripts,
// which are told without a copy of the text.
bool is_valid_transcript(std::string_view text) noexcept {
  return contracts::voice::is_canonical_transcript(text);
}

}  // namespace

VoiceSession::VoiceSession(VoiceTimeouts timeouts)
    : listening_timeout_(timeouts.listening_timeout),
      hearing_timeout_(timeouts.hearing_timeout),
      pausing_timeout_(timeouts.pausing_timeout) {}

VoiceStep VoiceSession::tick(Timestamp now) {
  apply_timeouts(now);
  apply_pending_flush(now);
  return step();
}

// Timeouts run before the observation so that it meets the state as it stands at now. One call can
// therefore queue two commands, a timed-out pending text and then the new one; the second waits
// for a later call.
VoiceStep VoiceSession::observe(const VoiceObservation& observation, Timestamp now) {
  apply_timeouts(now);
  apply(observation, now);
  apply_pending_flush(now);
  return step();
}

// Drops a held text but keeps the state, its start time and the commands already queued.
void VoiceSession::set_mode(VoiceMode mode) {
  mode_ = mode;
  clear_pending();
}

// Without a since, no state timeout fires until a later transition sets the start time.
void VoiceSession::set_state(VoiceState state, std::optional<Timestamp> since) {
  state_ = state;
  state_since_ = since;
  clear_pending();
}

VoiceStep VoiceSession::step() {
  VoiceStep result{std::nullopt, counters_, state_};
  if (unsent_count_ != 0) {
    result.command = std::move(unsent_[unsent_first_]);
    unsent_first_ = (unsent_first_ + 1) % kMaxUnsent;
    --unsent_count_;
  }
  return result;
}

VoiceState VoiceSession::rest_state() const noexcept {
  return mode_ == VoiceMode::WakeWord ? VoiceState::Sleeping : VoiceState::Listening;
}

void VoiceSession::enter(VoiceState state, Timestamp now) {
  state_ = state;
  state_since_ = now;
}

// Both fields are set and cleared together, and a text is held only while Hearing or Pausing.
void VoiceSession::clear_pending() {
  pending_.reset();
  pending_since_.reset();
}

// Takes the text by value because callers move *pending_ in, and clear_pending destroys that
// string before the function ends.
void VoiceSession::emit(std::string text, Timestamp now) {
  // More than kMaxUnsent waiting are dropped.
  if (unsent_count_ < kMaxUnsent) {
    unsent_[(unsent_first_ + unsent_count_) % kMaxUnsent] = std::move(text);
    ++unsent_count_;
  }
  clear_pending();
  bump(counters_.commands);
  enter(rest_state(), now);
}

// Makes at most one transition per call. The new state is timed from now, not from the moment the
// old one ran out, so a late call does not cascade through several states.
void VoiceSession::apply_timeouts(Timestamp now) {
  if (!state_since_) return;
  const Timestamp since = *state_since_;
  switch (state_) {
    case VoiceState::Sleeping:
      return;
    case VoiceState::Listening:
      if (mode_ == VoiceMode::WakeWord && elapsed_at_least(since, now, listening_timeout_)) {
        bump(counters_.listening_timeouts);
        clear_pending();
        enter(VoiceState::Sleeping, now);
      }
      return;
    case VoiceState::Hearing:
      if (elapsed_at_least(since, now, hearing_timeout_)) {
        bump(counters_.hearing_timeouts);
        // Restarts the flush delay with the pause; otherwise the flush check at the end of this
        // same call could send the text at once.
        if (pending_) pending_since_ = now;
        enter(VoiceState::Pausing, now);
      }
      return;
    case VoiceState::Pausing:
      if (elapsed_at_least(since, now, pausing_timeout_)) {
        bump(counters_.pausing_timeouts);
        if (pending_) {
          emit(std::move(*pending_), now);
        } else {
          enter(rest_state(), now);
        }
      }
      return;
  }
}

// Runs after the observation, so speech or text that has just arrived can restart the delay or
// leave Pausing before the held text is sent.
void VoiceSession::apply_pending_flush(Timestamp now) {
  if (state_ != VoiceState::Pausing || !pending_since_ || !pending_) return;
  if (elapsed_at_least(*pending_since_, now, kPendingFlushDelay)) emit(std::move(*pending_), now);
}

void VoiceSession::apply(const VoiceObservation& observation, Timestamp now) {
  using ObservationKind = VoiceObservation::Kind;
  // Direct mode drops Wake and Interrupt without counting them as ignored, and sends a final text
  // as given from whichever state. Speech and flush observations go on to the shared switch.
  if (mode_ == VoiceMode::Direct) {
    switch (observation.kind) {
      case ObservationKind::Wake:
      case ObservationKind::Interrupt:
        return;
      case ObservationKind::FinalText:
        bump(counters_.transcripts);
        emit(observation.text, now);
        return;
      default:
        break;
    }
  }

  const bool sleeping = state_ == VoiceState::Sleeping;
  switch (observation.kind) {
    case ObservationKind::Wake:
      // In the switch below, break leads to the ignored counter and return skips it. A Wake while
      // already Listening is accepted and restarts the listening timeout.
      if (state_ == VoiceState::Hearing || state_ == VoiceState::Pausing) break;
      bump(counters_.wakes);
      enter(VoiceState::Listening, now);
      return;
    case ObservationKind::Interrupt:
      if (sleeping) break;
      bump(counters_.interrupts);
      clear_pending();
      enter(VoiceState::Sleeping, now);
      return;
    case ObservationKind::SpeechStarted:
      if (state_ != VoiceState::Listening && state_ != VoiceState::Pausing) break;
      bump(counters_.speech_starts);
      if (pending_) pending_since_ = now;
      enter(VoiceState::Hearing, now);
      return;
    case ObservationKind::SpeechEnded:
      // An end without a start still opens a pause; no text can be held here, so there is no delay
      // to restart.
      if (state_ == VoiceState::Listening) {
        bump(counters_.speech_ends);
        enter(VoiceState::Pausing, now);
        return;
      }
      if (state_ != VoiceState::Hearing) break;
      bump(counters_.speech_ends);
      if (pending_) pending_since_ = now;
      enter(VoiceState::Pausing, now);
      return;
    case ObservationKind::FinalText: {
      // A text that wakes no sleeping session is read no further than its
      // start (not lowered at all when its first characters tell), and a
      // short one that wakes it is lowered once. A short text
      // is lowered without where its characters come from: walking it to
      // map a range costs less than making room for them.
      std::optional<std::string> lower;
      if (sleeping) {
        if (!may_start_with_wake_word(observation.text)) break;
        WakeStart start = read_wake_start(observation.text);
        if (!start.wakes) break;
        // The state stays Sleeping for now; accept_final_text enters the next state on each of its
        // paths.
        bump(counters_.wakes);
        lower = std::move(start.lower);
      } else if (observation.text.size() <= kShortText) {
        lower = to_lower(observation.text);
      }
      std::optional<WakeReading> reading;
      if (lower) {
        reading.emplace(observation.text, std::move(*lower));
      } else {
        reading.emplace(observation.text);
      }
      accept_final_text(*reading, now);
      return;
    }
    case ObservationKind::Flush:
      if (state_ != VoiceState::Hearing && state_ != VoiceState::Pausing) break;
      bump(counters_.flushes);
      if (pending_) {
        emit(std::move(*pending_), now);
      } else {
        enter(VoiceState::Listening, now);
      }
      return;
  }
  bump(counters_.ignored);
}

void VoiceSession::accept_final_text(WakeReading& reading, Timestamp now) {
  bump(counters_.transcripts);
  const std::optional<std::string_view> command = reading.command_text();
  // With no usable command, a held text keeps waiting with a fresh delay; otherwise the session
  // listens on.
  if (!command || !is_valid_transcript(*command)) {
    if (pending_) {
      pending_since_ = now;
      enter(VoiceState::Pausing, now);
    } else {
      enter(VoiceState::Listening, now);
    }
    return;
  }

  std::string request;
  bool unfinished = false;
  if (pending_) {
    std::string joined(base::unicode::trim(*pending_));
    joined.push_back(' ');
    joined.append(base::unicode::trim(*command));
    // Held "turn on " and new "the light" become "turn on the light". If the joined text is not a
    // canonical transcript, the held text goes on alone.
    request = is_valid_transcript(joined) ? std::move(joined) : *pending_;
    // Judged again on the whole request, so a command can grow over several final texts.
    unfinished = is_unfinished_command(request);
  } else {
    // The command is read with the reading's copy of it, and copied only
    // to be kept.
    unfinished = reading.command_unfinished();
    request = *command;
  }

  if (unfinished) {
    // Pausing is the state in which both the flush delay and the pausing timeout can still send
    // this text if nothing follows.
    pending_ = std::move(request);
    pending_since_ = now;
    enter(VoiceState::Pausing, now);
    return;
  }
  emit(std::move(request), now);
}

}  // namespace kova::core
