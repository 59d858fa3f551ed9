// The properties the wake-word and voice-session fuzz target checks on every
// input, shared with the test that replays the seed corpus, so that a crash
// found by the fuzzer becomes a corpus file and an ordinary test failure.
//
// The input is read twice. Whole, it is an utterance for the wake-word
// tests. Split into lines, it is a script for a voice session, one step per
// line: the first byte picks the step ('m' sets the mode from the third
// byte, 'w' wake, 'i' interrupt, 's' speech started, 'e' speech ended,
// 'f' flush, 'x' final text, anything else a tick), the second byte (if any)
// advances the clock by that many times 64 ms before the step, and the rest
// of the line is the final text of an 'x' step.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kova/base/utf8.h"
#include "kova/contracts/timestamp.h"
#include "kova/contracts/voice.h"
#include "kova/core/text.h"
#include "kova/core/voice_session.h"
#include "kova/core/wake_word.h"

namespace kova::core::fuzz {

inline std::optional<std::string> check_wake_words(std::string_view utterance) {
  // The tests read the utterance through one reading, which answers each
  // as its function does.
  WakeReading reading(utterance);
  const std::string& lower = reading.lower();
  if (const std::optional<WakeMatch>& wake = reading.wake()) {
    if (wake->start >= wake->end || wake->end > lower.size()) return "find_wake: bad range";
    const std::string_view word =
        std::string_view(lower).substr(wake->start, wake->end - wake->start);
    bool known = false;
    for (const std::string_view candidate : WAKE_WORDS) known = known || word == candidate;
    if (!known) return "find_wake: the range holds no wake word";
  }
  if (near_wake_prefix_len(lower).length > lower.size()) return "near_wake_prefix_len: too long";

  const bool valid = base::utf8::is_valid(utterance);
  const std::optional<std::string>& command = reading.command();
  if (command) {
    if (command->empty()) return "take_command_after_wake: empty command";
    if (trim_chars(*command, " ,!.?;:").size() != command->size()) {
      return "take_command_after_wake: untrimmed command";
    }
    if (valid && !base::utf8::is_valid(*command)) return "take_command_after_wake: cut a character";
  }
  const std::optional<std::string>& stripped = reading.stripped();
  if (stripped) {
    if (!command) return "strip_wake_words: a command without take_command_after_wake";
    // Every character lowers to one or more: a remainder of three or more
    // characters lowers to no bare one, and only a shorter one is lowered.
    if (base::utf8::count_up_to(*stripped, 2) <= 2) {
      const std::string stripped_lower = to_lower(*stripped);
      if (stripped_lower.empty() || stripped_lower == "ну" || stripped_lower == "а" ||
          stripped_lower == "и") {
        return "strip_wake_words: a bare remainder";
      }
    }
    if (valid && !base::utf8::is_valid(*stripped)) return "strip_wake_words: cut a character";
  }
  if (reading.unfinished() && !stripped) {
    return "is_unfinished_command: holds without a command";
  }
  (void)is_stop_command(utterance);
  return std::nullopt;
}

inline bool counters_not_less(const VoiceCounters& a, const VoiceCounters& b) {
  return a.wakes >= b.wakes && a.interrupts >= b.interrupts && a.speech_starts >= b.speech_starts &&
         a.speech_ends >= b.speech_ends && a.hearing_timeouts >= b.hearing_timeouts &&
         a.transcripts >= b.transcripts && a.flushes >= b.flushes && a.commands >= b.commands &&
         a.listening_timeouts >= b.listening_timeouts && a.pausing_timeouts >= b.pausing_timeouts &&
         a.ignored >= b.ignored;
}

inline std::optional<std::string> check_voice_script(std::string_view script) {
  VoiceSession session;
  std::int64_t millis = 0;
  VoiceCounters before;
  // One final text observation whose text each 'x' step sets, so that its
  // string is not made anew for each.
  VoiceObservation final_text = VoiceObservation::final_text({});
  while (!script.empty()) {
    const std::size_t end = script.find('\n');
    const std::string_view line = script.substr(0, end);
    script = end == std::string_view::npos ? std::string_view{} : script.substr(end + 1);
    if (line.empty()) continue;
    if (line.size() > 1) millis += std::int64_t{static_cast<std::uint8_t>(line[1])} * 64;
    const contracts::Timestamp now = *contracts::Timestamp::from_parts(
        1'800'000'000 + millis / 1000, static_cast<std::uint32_t>(millis % 1000) * 1'000'000);
    const std::string_view rest = line.size() > 2 ? line.substr(2) : std::string_view{};
    VoiceStep step;
    switch (line[0]) {
      case 'm':
        session.set_mode(rest.empty()       ? VoiceMode::WakeWord
                         : rest[0] % 3 == 1 ? VoiceMode::Open
                         : rest[0] % 3 == 2 ? VoiceMode::Direct
                                            : VoiceMode::WakeWord);
        continue;
      case 'w':
        step = session.observe(VoiceObservation::wake(), now);
        break;
      case 'i':
        step = session.observe(VoiceObservation::interrupt(), now);
        break;
      case 's':
        step = session.observe(VoiceObservation::speech_started(), now);
        break;
      case 'e':
        step = session.observe(VoiceObservation::speech_ended(), now);
        break;
      case 'f':
        step = session.observe(VoiceObservation::flush(), now);
        break;
      case 'x':
        final_text.text.assign(rest);
        step = session.observe(final_text, now);
        break;
      default:
        step = session.tick(now);
        break;
    }
    if (step.state != session.state()) return "voice session: the step reports another state";
    if (step.counters != session.counters())
      return "voice session: the step reports other counters";
    if (!counters_not_less(step.counters, before)) return "voice session: a counter went down";
    before = step.counters;
    if (step.command && session.mode() != VoiceMode::Direct &&
        !contracts::voice::is_canonical_transcript(*step.command)) {
      return "voice session: a command that is no transcript";
    }
    if (const std::optional<std::string>& pending = session.pending()) {
      if (session.state() != VoiceState::Pausing && session.state() != VoiceState::Hearing) {
        return "voice session: pending text outside a pause or speech";
      }
      if (!contracts::voice::is_canonical_transcript(*pending)) {
        return "voice session: pending text that is no transcript";
      }
      if (!session.pending_since()) return "voice session: pending text without its time";
    }
  }
  return std::nullopt;
}

// A description of the first property `input` breaks, or none.
inline std::optional<std::string> check_input(std::string_view input) {
  if (std::optional<std::string> failure = check_wake_words(input)) return failure;
  return check_voice_script(input);
}

}  // namespace kova::core::fuzz
