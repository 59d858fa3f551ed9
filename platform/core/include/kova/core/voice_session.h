// The turn logic of the spoken interface.
//
// VoiceSession is a small state machine that the voice pipeline feeds with
// what the keyword spotter, the voice-activity detector and the speech
// recogniser report, and with the passing of time. It decides when the
// assistant is awake, collects the recognised text of one request (joining
// pieces spoken with pauses) and hands out at most one complete command per
// step. It owns no audio, thread or clock: every call receives the current
// time. One thread drives a session; it holds no lock and does no I/O.
//
//   VoiceSession session;
//   VoiceStep step = session.observe(VoiceObservation::final_text("кова, открой почту"), now);
//   if (step.command) run(*step.command);        // "открой почту"
//   step = session.tick(now + 100ms);             // from the polling loop
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kova/contracts/timestamp.h"
#include "kova/core/wake_word.h"

namespace kova::core {

// wake_word: back to sleep after each command; open: stays listening;
// direct: every final text is a command as it is.
enum class VoiceMode : std::uint8_t { WakeWord, Open, Direct };

// listening: awake, waiting for speech; hearing: speech in progress;
// pausing: speech stopped, more may follow.
enum class VoiceState : std::uint8_t { Sleeping, Listening, Hearing, Pausing };

// Event counts; each saturates at its maximum instead of wrapping.
struct VoiceCounters {
  std::uint64_t wakes = 0;
  std::uint64_t interrupts = 0;
  std::uint64_t speech_starts = 0;
  std::uint64_t speech_ends = 0;
  std::uint64_t hearing_timeouts = 0;
  std::uint64_t transcripts = 0;
  std::uint64_t flushes = 0;
  std::uint64_t commands = 0;
  std::uint64_t listening_timeouts = 0;
  std::uint64_t pausing_timeouts = 0;
  std::uint64_t ignored = 0;
  friend bool operator==(const VoiceCounters&, const VoiceCounters&) = default;
};

// One recogniser event: the spotter heard the wake word or an interrupt
// keyword, voice activity started or ended, a final recognition result, or
// the recogniser delivered all results of the utterance.
struct VoiceObservation {
  enum class Kind : std::uint8_t { Wake, Interrupt, SpeechStarted, SpeechEnded, FinalText, Flush };
  Kind kind = Kind::Wake;
  std::string text;  // FinalText only

  static VoiceObservation wake() { return {Kind::Wake, {}}; }
  static VoiceObservation interrupt() { return {Kind::Interrupt, {}}; }
  static VoiceObservation speech_started() { return {Kind::SpeechStarted, {}}; }
  static VoiceObservation speech_ended() { return {Kind::SpeechEnded, {}}; }
  static VoiceObservation final_text(std::string text) {
    return {Kind::FinalText, std::move(text)};
  }
  static VoiceObservation flush() { return {Kind::Flush, {}}; }
};

// The outcome of one call: a command to run, if any, and the session's
// counters and state after the call.
struct VoiceStep {
  std::optional<std::string> command;
  VoiceCounters counters;
  VoiceState state = VoiceState::Sleeping;
  friend bool operator==(const VoiceStep&, const VoiceStep&) = default;
};

struct VoiceTimeouts {
  // Awake without speech in wake-word mode, before going back to sleep.
  std::chrono::nanoseconds listening_timeout = std::chrono::seconds(5);
  // Speech without an end, before it counts as a pause.
  std::chrono::nanoseconds hearing_timeout = std::chrono::seconds(30);
  // A pause without more speech, before the request is closed.
  std::chrono::nanoseconds pausing_timeout = std::chrono::seconds(10);
};

class VoiceSession {
 public:
  // How long pending text waits in a pause before it is sent as it is.
  static constexpr std::chrono::nanoseconds kPendingFlushDelay = std::chrono::milliseconds(800);

  // A text split by wake words is put back together as
  // take_command_after_wake does. Negative time-outs count as zero.
  explicit VoiceSession(VoiceTimeouts timeouts = {});

  // Applies the time-outs, then the pending flush.
  VoiceStep tick(contracts::Timestamp now);
  // Applies the time-outs, then the observation, then the pending flush.
  VoiceStep observe(const VoiceObservation& observation, contracts::Timestamp now);

  // The owner may switch the mode or the state (for example to listen
  // without the wake word); either drops the pending text.
  void set_mode(VoiceMode mode);
  void set_state(VoiceState state, std::optional<contracts::Timestamp> since);

  [[nodiscard]] VoiceMode mode() const noexcept { return mode_; }
  [[nodiscard]] VoiceState state() const noexcept { return state_; }
  [[nodiscard]] const std::optional<contracts::Timestamp>& state_since() const noexcept {
    return state_since_;
  }
  [[nodiscard]] const std::optional<std::string>& pending() const noexcept { return pending_; }
  [[nodiscard]] const std::optional<contracts::Timestamp>& pending_since() const noexcept {
    return pending_since_;
  }
  [[nodiscard]] const VoiceCounters& counters() const noexcept { return counters_; }

  // Test hook: start from given counts (for example at their maximum).
  void set_counters(const VoiceCounters& counters) noexcept { counters_ = counters; }

 private:
  void apply_timeouts(contracts::Timestamp now);
  void apply(const VoiceObservation& observation, contracts::Timestamp now);
  void apply_pending_flush(contracts::Timestamp now);
  void accept_final_text(WakeReading& reading, contracts::Timestamp now);
  void emit(std::string text, contracts::Timestamp now);
  void enter(VoiceState state, contracts::Timestamp now);
  void clear_pending();
  [[nodiscard]] VoiceState rest_state() const noexcept;
  [[nodiscard]] VoiceStep step();

  std::chrono::nanoseconds listening_timeout_;
  std::chrono::nanoseconds hearing_timeout_;
  std::chrono::nanoseconds pausing_timeout_;
  std::optional<std::string> pending_;
  VoiceCounters counters_;
  std::optional<contracts::Timestamp> state_since_;
  std::optional<contracts::Timestamp> pending_since_;
  VoiceMode mode_ = VoiceMode::WakeWord;
  VoiceState state_ = VoiceState::Sleeping;
  // Commands produced but not yet handed out: a call can produce one from a
  // time-out and another from its observation, and each step carries one;
  // the second waits for the next call instead of being lost. At most
  // kMaxUnsent wait, oldest first from unsent_first_ on, in a ring kept in
  // the session so that a session makes no room for them on the heap.
  static constexpr std::size_t kMaxUnsent = 8;
  std::array<std::string, kMaxUnsent> unsent_;
  std::size_t unsent_first_ = 0;
  std::size_t unsent_count_ = 0;
};

}  // namespace kova::core
