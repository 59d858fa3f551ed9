/*
 * Runs the microphone's speech runtime on threads of its own and reduces its event stream to one
 * result: a transcript with its plan, a check verdict, or the halt of speech being read aloud. A
 * listening session and a microphone check first take the AudioLease, then start the runtime
 * through start_listening, poll its events in short waits and stop it before giving the lease
 * back. Threads and callers share only flags, an atomic state and a channel for one outcome.
 * Cancellation is cooperative: a raised flag is noticed between two waits, so no loop here may
 * block without a limit.
 */
#include "kova/node_host/listening_start.h"

#include <array>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/core/text.h"
#include "kova/node_host/audio_lease.h"
#include "kova/node_host/native_glue.h"
#include "spawn_named.h"

namespace kova::node_host {
namespace {

using SteadyClock = std::chrono::steady_clock;
// The longest single wait for an event. The listening and check loops look at their cancel flag
// once per round, so a cancel during a quiet spell is seen after about 50 ms.
constexpr auto kEventWait = std::chrono::milliseconds(50);

// Event codes of the listening runtime read here.
constexpr std::uint8_t kStopEvent = 4;
constexpr std::uint8_t kVoiceStateEvent = 5;
constexpr std::uint8_t kFinalTextEvent = 6;
constexpr std::uint8_t kPlanEvent = 7;
constexpr std::uint8_t kHearingEvent = 8;
constexpr std::uint8_t kLevelEvent = 9;
constexpr std::uint8_t kPausingEvent = 10;
constexpr std::uint8_t kPartialTextEvent = 11;
constexpr std::uint8_t kUtteranceEndEvent = 12;
constexpr std::uint8_t kRuntimeStoppedEvent = 16;
// The tick code of speech cut off for its length.
constexpr std::uint8_t kSpeechCutOff = 10;

// The microphone permission, asked for once when not yet determined.
bool microphone_allowed(os::PermissionProbe& probe) {
  os::PermissionState state = microphone_permission(probe);
  if (state == os::PermissionState::NotDetermined) {
    (void)microphone_request_access(probe);
    // The result of the request is ignored; only this second read decides, so a state that is
    // still undetermined counts as not allowed.
    state = microphone_permission(probe);
  }
  return state == os::PermissionState::Granted;
}

}  // namespace

// Tries the steps in order of dependence and returns the line of the first that fails. The
// permission comes before the models, so nothing is resolved for a microphone that may not be
// used.
std::expected<RunningVoiceRuntime, std::string_view> start_listening(const ListeningPorts& ports,
                                                                     const SharedFlag& cancel,
                                                                     bool command_mode) {
  if (cancel->load()) return std::unexpected(kListenCancelledLine);
  if (!ports.permissions || !microphone_allowed(*ports.permissions)) {
    return std::unexpected(kNoMicrophonePermissionLine);
  }
  std::unique_ptr<VoiceRuntimeStarter::Models> models =
      ports.runtimes ? ports.runtimes->resolve_models() : nullptr;
  if (!models) return std::unexpected(kNoListenModelsLine);
  // Resolving the models can take time, so the cancel flag and the permission are both looked at
  // again before the runtime is started. A permission lost in between gets a line of its own.
  if (cancel->load()) return std::unexpected(kListenCancelledLine);
  if (!microphone_allowed(*ports.permissions)) return std::unexpected(kPermissionChangedLine);
  std::optional<RunningVoiceRuntime> runtime = ports.runtimes->start(*models, command_mode, cancel);
  if (!runtime) return std::unexpected(kRecognitionStartLine);
  return std::move(*runtime);
}

// Blocks until the runtime yields an outcome or the cancel flag is raised. It does not take the
// AudioLease itself: the caller must hold it, since the hearing, level, pausing and text updates
// go to that shared state.
ListenOutcome run_listening_loop(const ListeningPorts& ports, const ListenFlags& flags) {
  using Failed = ListenOutcome::Failed;
  auto runtime = start_listening(ports, flags.cancel, false);
  if (!runtime) return {Failed{std::string(runtime.error())}};
  // The final text and the plan arrive as two events. The text waits here until the plan comes,
  // and a second final text before the plan would replace the first.
  std::optional<std::string> final_text;
  std::optional<ListenOutcome> outcome;
  while (!outcome) {
    if (flags.cancel->load()) {
      outcome = ListenOutcome{ListenOutcome::Nothing{}};
      break;
    }
    std::optional<voice::ListeningEvent> event =
        runtime->events.recv_until(SteadyClock::now() + kEventWait);
    if (!event) {
      // An empty wait is either a plain timeout, which starts another round, or a closed channel.
      // Without this test a runtime that has gone would be polled for ever.
      if (runtime->events.disconnected()) {
        outcome = ListenOutcome{Failed{std::string(kMicrophoneUnavailableLine)}};
      }
      continue;
    }
    switch (event->code) {
      case kVoiceStateEvent:
        flags.listening->store(true);
        break;
      case kHearingEvent:
        AudioLease::set_hearing(event->value);
        // Bit 0 of the value clears the unclear mark left by the last utterance end; the other
        // bits do not touch it. A value of 3 clears it, a value of 2 leaves it.
        if ((event->value & 1U) != 0) flags.unclear->store(false);
        break;
      case kLevelEvent:
        AudioLease::set_level(event->value);
        break;
      case kPausingEvent:
        AudioLease::set_pausing(event->value != 0);
        break;
      case kPartialTextEvent:
        AudioLease::set_heard_text(std::move(event->text));
        break;
      case kUtteranceEndEvent:
        flags.unclear->store(true);
        break;
      case kFinalTextEvent:
        final_text = std::move(event->text);
        break;
      case kPlanEvent:
        // A plan counts only after a final text, and only if the event carries one. Either part
        // missing ends the session with a failure, not with half a transcript.
        if (final_text && event->plan) {
          outcome = ListenOutcome{
              ListenOutcome::Transcript{.text = std::move(*final_text), .plan = *event->plan}};
        } else {
          outcome = ListenOutcome{Failed{std::string(kPlanWithoutTextLine)}};
        }
        break;
      case kStopEvent:
        outcome = ListenOutcome{ListenOutcome::Nothing{}};
        break;
      case kRuntimeStoppedEvent:
        outcome = ListenOutcome{Failed{std::string(
            event->value == kSpeechCutOff ? kUtteranceTooLongLine : kMicrophoneUnavailableLine)}};
        break;
      default:
        break;
    }
  }
  // Each way out of the loop leads here, so a runtime that was started is stopped before the
  // outcome is handed on.
  runtime->stop();
  return std::move(*outcome);
}

std::expected<ListeningSession, std::error_code> open_listening_session(ListeningPorts ports) {
  auto lease = AudioLease::acquire();
  if (!lease) return std::unexpected(lease.error());
  // The thread sends exactly one outcome, so a capacity of 1 is enough and the send finds room
  // without waiting for a reader.
  auto [sender, receiver] = make_channel<ListenOutcome>(1);
  ListenFlags flags;
  SharedFlag finished = make_flag();
  // The lambda copies the flags and `finished`, so the session returned below shares them with the
  // thread. The lease is moved in: from here on the thread owns it.
  std::optional<std::thread> thread =
      spawn_named("kova-scene-voice", [ports = std::move(ports), flags, sender = std::move(sender),
                                       lease = std::move(*lease), finished]() mutable {
        ListenOutcome outcome = run_listening_loop(ports, flags);
        flags.listening->store(false);
        // Cancellation outranks whatever the loop returned. A cancel during start-up comes back
        // from start_listening as a failure line, and here it becomes Nothing, as does a
        // transcript that finished just as the cancel came.
        if (flags.cancel->load()) outcome = ListenOutcome{ListenOutcome::Nothing{}};
        (void)sender.try_send(std::move(outcome));
        { [[maybe_unused]] auto gone = std::move(sender); }
        lease.release();
        // Raised last: whoever reads true knows that the outcome was sent and the lease given
        // back, so joining the thread will not take long.
        finished->store(true);
      });
  if (!thread)
    return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
  return ListeningSession{.outcome = std::move(receiver),
                          .flags = std::move(flags),
                          .thread = std::move(*thread),
                          .finished = std::move(finished)};
}

// Runs the check on its own thread and reports through `state`: 0 starting, 1 listening, 2 check
// phrase heard, 3 cancelled or window over, 4 microphone or runtime failed, 5 some other text
// heard. Values from 2 up are final.
std::expected<MicrophoneCheck, std::error_code> start_microphone_check(
    ListeningPorts ports, MicrophoneCheckTiming timing) {
  auto lease = AudioLease::acquire();
  if (!lease) return std::unexpected(lease.error());
  SharedFlag cancel = make_flag();
  auto state = std::make_shared<std::atomic<std::uint8_t>>(0);
  SharedFlag finished = make_flag();
  std::optional<std::thread> thread = spawn_named(
      "kova-microphone-check", [ports = std::move(ports), timing = std::move(timing), cancel, state,
                                lease = std::move(*lease), finished]() mutable {
        // Taken before start_listening, so the time spent on the permission question and the
        // models counts towards `readiness`.
        const SteadyClock::time_point started = timing.now();
        auto runtime = start_listening(ports, cancel, false);
        if (!runtime) {
          state->store(4);
        } else {
          // Empty until the first voice state event. Before that `readiness` limits the wait;
          // afterwards only `timing.window` does, counted from that event.
          std::optional<SteadyClock::time_point> window;
          for (;;) {
            const SteadyClock::time_point now = timing.now();
            if (cancel->load() || (window && now - *window >= timing.window)) {
              state->store(3);
              break;
            }
            if (!window && now - started >= timing.readiness) {
              state->store(4);
              break;
            }
            // The wait uses the real clock even when `timing.now` is another one, so with a
            // substituted clock each round still lasts at most 50 ms.
            auto event = runtime->events.recv_until(SteadyClock::now() + kEventWait);
            if (!event) {
              if (runtime->events.disconnected()) {
                state->store(4);
                break;
              }
              continue;
            }
            if (event->code == kHearingEvent) {
              AudioLease::set_hearing(event->value);
            } else if (event->code == kVoiceStateEvent && !window) {
              window = timing.now();
              state->store(1);
            } else if (event->code == kFinalTextEvent) {
              // The first final text settles the check, whether it matches or not; there is no
              // second try within the window.
              state->store(is_check_phrase(event->text) ? 2 : 5);
              break;
            } else if (event->code == kRuntimeStoppedEvent) {
              state->store(4);
              break;
            }
          }
          runtime->stop();
        }
        lease.release();
        finished->store(true);
      });
  if (!thread)
    return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
  return MicrophoneCheck{.cancel = std::move(cancel),
                         .state = std::move(state),
                         .thread = std::move(*thread),
                         .finished = std::move(finished)};
}

// Compares letters only: each run of other characters becomes one space between words, and none is
// kept at the start or end. Thus "да, всё слышно!" becomes "да всё слышно" and matches, while a
// text without letters becomes empty and does not. The whole text must equal a phrase.
bool is_check_phrase(std::string_view text) {
  static constexpr std::array<std::string_view, 8> kPhrases = {
      "всё слышно",     "все слышно",     "да всё слышно",     "да все слышно",
      "ков всё слышно", "ков все слышно", "ков да всё слышно", "ков да все слышно"};
  const std::string lower = core::to_lower(base::utf8::to_valid(text));
  std::string words;
  bool in_word = false;
  for (const char32_t c : base::utf8::Scalars(lower)) {
    if (!base::unicode::is_alphabetic(c)) {
      in_word = false;
      continue;
    }
    // The space is added only when a next word begins, which is why trailing punctuation leaves
    // nothing behind.
    if (!in_word && !words.empty()) words.push_back(' ');
    in_word = true;
    base::utf8::append(words, c);
  }
  for (const std::string_view phrase : kPhrases) {
    if (words == phrase) return true;
  }
  return false;
}

void stop_playback(ReadAloudControl& control) {
  control.stop_requested.store(true);
  control.speaker_stop->store(true);
  control.monitor.clear();
  // The lock keeps `current_player` from being exchanged between the test and the store. The flags
  // above are raised first and need no lock.
  std::lock_guard lock(control.player_mutex);
  if (control.current_player) control.current_player->store(true);
}

// Calls `speak` exactly once on every path, with or without a listener. If the stop listener
// cannot be had, the speech simply runs as Plain.
std::expected<VoiceStopMode, std::string_view> speak_with_voice_stop(
    const ListeningPorts& ports, ReadAloudControl& control, const std::function<void()>& speak,
    const std::function<bool()>& keep_going) {
  // Limits the wait for the listener to become ready, not the length of the speech.
  constexpr auto kLongest = std::chrono::seconds(60);
  constexpr auto kWait = std::chrono::milliseconds(20);
  const auto plainly = [&speak]() -> std::expected<VoiceStopMode, std::string_view> {
    speak();
    return VoiceStopMode::Plain;
  };
  std::unique_ptr<VoiceRuntimeStarter::Models> models =
      ports.runtimes ? ports.runtimes->resolve_models() : nullptr;
  if (!models) return plainly();
  // Raised when the stop listener is no longer wanted; the runtime ends then.
  SharedFlag cancel = make_flag();
  std::optional<RunningVoiceRuntime> runtime = ports.runtimes->start(*models, true, cancel);
  if (!runtime) return plainly();
  const auto give_up = [&] {
    cancel->store(true);
    runtime->stop();
    return plainly();
  };
  const SteadyClock::time_point started = SteadyClock::now();
  // `speak` still runs after a stop request; noticing the flag is left to it.
  if (control.stop_requested.load()) return give_up();
  while (keep_going() && SteadyClock::now() - started < kLongest) {
    std::optional<voice::ListeningEvent> event =
        runtime->events.recv_until(SteadyClock::now() + kWait);
    if (!event) {
      if (runtime->events.disconnected()) {
        runtime->stop();
        return plainly();
      }
      if (control.stop_requested.load()) return give_up();
      continue;
    }
    if (event->code == kRuntimeStoppedEvent) {
      runtime->stop();
      return plainly();
    }
    if (event->code != kVoiceStateEvent) continue;
    control.voice_stop_armed.store(true);
    bool lost = false;
    {
      // Declared before the thread so that it outlives it. The jthread joins at the end of this
      // block, which is also why the plain bool `lost` can be read afterwards.
      std::atomic<bool> speaking{true};
      std::jthread listener([&] {
        while (speaking.load() && !control.stop_requested.load()) {
          std::optional<voice::ListeningEvent> heard =
              runtime->events.recv_until(SteadyClock::now() + kWait);
          if (!heard) {
            if (!runtime->events.disconnected()) continue;
            lost = true;
          } else if (heard->code == kStopEvent) {
            control.voice_stopped.store(true);
          } else if (heard->code == kRuntimeStoppedEvent) {
            lost = true;
          } else {
            continue;
          }
          // The cause is stored before stop_playback raises `stop_requested`, so code woken by the
          // stop can already tell a spoken stop from a lost listener.
          if (lost) control.voice_stop_lost.store(true);
          stop_playback(control);
          return;
        }
      });
      speak();
      speaking.store(false);
    }
    cancel->store(true);
    runtime->stop();
    if (lost) return std::unexpected(kVoiceStopLostLine);
    return VoiceStopMode::Armed;
  }
  return give_up();
}

}  // namespace kova::node_host
