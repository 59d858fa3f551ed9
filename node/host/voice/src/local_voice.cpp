/*
 * Speaks a reply aloud while a resident listener waits for a spoken stop, and wires the bundles
 * and devices this needs. The path runs from local_read_aloud_ports through contour_voice_stop to
 * VoiceStopRun, which first waits for the listener to report ready and only then speaks, with a
 * watcher thread beside the speech. When the listener does not get ready, the reply is spoken
 * without it. The `speaking` flag tells listener and watcher that the speech is over, while the
 * flags in the control tell the caller how it ended.
 */
#include "kova/node_voice/local_voice.h"

#include <atomic>
#include <thread>
#include <utility>

#include "kova/node_models/models.h"
#include "kova/voice/host/call_leg.h"

namespace kova::node_voice {
namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

// Speaks on this thread while `watch` runs on a scoped thread; clearing
// `playing` once the speech returns ends the watcher, which is awaited.
template <class Watch>
voice::SpeakOutcome speak_while_watched(const voice::host::SpeakOnce& speak,
                                        std::atomic<bool>& playing, Watch&& watch) {
  std::thread watcher(std::forward<Watch>(watch));
  voice::SpeakOutcome speech = speak();
  playing.store(false, std::memory_order_release);
  // The watcher uses the caller's locals by reference, so it must be finished before this returns.
  // It looks at `playing` between waits of 20 ms, which bounds the usual delay here.
  watcher.join();
  return speech;
}

// One reply's voice stop: `keep_going` is asked while the listener gets
// ready, by the listener's own checks and before a lost microphone is
// reported.
struct VoiceStopRun {
  // References only: the run must not outlive the call that supplied these objects.
  ListenSlot& slot;
  const VoiceStopSettings& settings;
  voice::host::ReadAloudControl& control;
  voice::DevicePlaybackPort& output;
  const voice::host::SpeakOnce& speak;
  const std::function<bool()>& keep_going;

  std::expected<voice::host::VoiceStopOutcome, std::string> run() {
    const auto models = settings.models ? settings.models() : resolve_listen_config(std::nullopt);
    if (!models) return plain();
    // Shared, so that the check handed to the runtime below owns the flag itself instead of
    // pointing into this frame.
    auto speaking = std::make_shared<std::atomic<bool>>(true);
    RuntimeStart start;
    start.command_mode = true;
    start.end_after_utterance = false;
    start.clock = settings.clock;
    start.claim_wait = settings.claim_wait;
    start.checks.microphone_granted = settings.microphone_granted;
    start.checks.still_wanted = [speaking, keep_going = keep_going] {
      return speaking->load() && keep_going();
    };
    start.on_claimed = [this](ResidentContour& contour) {
      output.observe_reference(contour.reference);
    };
    auto runtime = settings.start ? settings.start(*models, std::move(start))
                                  : start_voice_runtime(slot, *models, std::move(start));
    if (!runtime) return plain();

    // The limit is measured with the settings' clock, but each wait below uses the real steady
    // clock, so a substituted clock does not shorten the 20 ms steps.
    const auto began = settings.clock();
    while (keep_going() && settings.clock() - began < settings.arm_limit) {
      auto event = runtime->events.recv_until(Steady::now() + std::chrono::milliseconds(20));
      if (!event) {
        // An empty result means either a timeout or a closed channel; only the closed channel ends
        // the wait early.
        if (runtime->events.disconnected()) break;
        continue;
      }
      // Code 5 is the only way to a reply with the listener armed; code 16 gives up at once, and
      // other codes are ignored.
      if (event->code == 5) return armed(*runtime, speaking);
      if (event->code == 16) break;
    }
    // The flag drops first, so `still_wanted` already answers false during the stop, and the
    // listener is stopped before the plain speech begins.
    speaking->store(false);
    runtime->stop();
    return plain();
  }

  // The fallback for each case where the listener was not armed; the false in the outcome tells
  // the caller so.
  std::expected<voice::host::VoiceStopOutcome, std::string> plain() {
    return voice::host::VoiceStopOutcome{false, speak()};
  }

  // The speech with the stop listener beside it, until the speech ends.
  std::expected<voice::host::VoiceStopOutcome, std::string> armed(
      VoiceRuntimeHandle& runtime, const std::shared_ptr<std::atomic<bool>>& speaking) {
    control.voice_stop_armed.store(true);
    std::atomic<bool> lost{false};
    voice::SpeakOutcome speech = speak_while_watched(speak, *speaking, [&] {
      // A loss counts only while the speech is running and wanted; a listener that closes as the
      // reply ends is not reported. Both flags are set before playback stops, so the reason is in
      // place by the time the speech returns.
      const auto lose = [&] {
        if (!speaking->load() || !keep_going()) return;
        lost.store(true);
        control.voice_stop_lost.store(true);
        voice::host::stop_playback(control);
      };
      while (speaking->load()) {
        auto event = runtime.events.recv_until(Steady::now() + std::chrono::milliseconds(20));
        if (!event) {
          if (runtime.events.disconnected()) return lose();
          continue;
        }
        // A spoken stop is a normal end: the control records it and the outcome is still returned
        // as a value, unlike a loss.
        if (event->code == 4) {
          control.voice_stopped.store(true);
          voice::host::stop_playback(control);
          return;
        }
        if (event->code == 16) return lose();
      }
    });
    // The watcher has been joined by now, so nobody is still receiving from `events` when the
    // runtime stops.
    runtime.stop();
    if (lost.load()) return std::unexpected(std::string(voice::host::kVoiceStopLostMicrophone));
    return voice::host::VoiceStopOutcome{true, std::move(speech)};
  }
};

}  // namespace

std::expected<fs::path, std::string> admitted_speech_bundle(
    const std::optional<fs::path>& resource_root) {
  const auto bundle =
      node_models::admit_speech_bundle(node_models::resolve_model_home(resource_root));
  // The outer failure means the check did not pass, the inner empty value that there is no bundle;
  // each gets its own message.
  if (!bundle) return std::unexpected(std::string(voice::host::kSpeechModelUnverified));
  if (!*bundle) return std::unexpected(std::string(voice::host::kSpeechModelMissing));
  return (*bundle)->root;
}

std::optional<fs::path> admitted_brain_bundle(const std::optional<fs::path>& resource_root) {
  const fs::path home = node_models::resolve_model_home(resource_root);
  // Checking the bundles re-reads the speech bundle's files: without a brain
  // bundle there is nothing to check.
  std::error_code error;
  // The overload with an error code makes an unreadable path count as absent instead of throwing.
  if (!fs::is_directory(home / "bundles" / "macos" / "brain", error)) return std::nullopt;
  const auto bundles = node_models::admit_optional_contour_bundles(home);
  if (!bundles || !bundles->brain) return std::nullopt;
  return bundles->brain->root;
}

std::expected<voice::host::VoiceStopOutcome, std::string> speak_with_voice_stop(
    ListenSlot& slot, const VoiceStopSettings& settings, voice::host::ReadAloudControl& control,
    voice::DevicePlaybackPort& output, const voice::host::SpeakOnce& speak,
    const std::function<bool()>& keep_going) {
  return VoiceStopRun{slot, settings, control, output, speak, keep_going}.run();
}

// The returned function keeps a reference to `slot`, which must outlive it, but owns its settings
// and can be called repeatedly.
voice::host::VoiceStop contour_voice_stop(ListenSlot& slot, VoiceStopSettings settings) {
  return [&slot, settings = std::move(settings)](voice::host::ReadAloudControl& control,
                                                 voice::DevicePlaybackPort& output,
                                                 const voice::host::SpeakOnce& speak) {
    // The read-aloud speaks on while no stop is requested.
    const std::function<bool()> keep_going = [&control] { return control.keep_going(); };
    return speak_with_voice_stop(slot, settings, control, output, speak, keep_going);
  };
}

voice::host::ReadAloudPorts local_read_aloud_ports(std::optional<fs::path> data_dir,
                                                   os::audio::AudioBackend* speakers,
                                                   ListenSlot* slot,
                                                   std::function<bool()> microphone_granted) {
  voice::host::ReadAloudPorts ports;
  // The bundle is looked up on each call of the port, not once while the ports are built.
  ports.find_bundle = [] { return admitted_speech_bundle(std::nullopt); };
  ports.data_dir = std::move(data_dir);
  ports.speakers = speakers != nullptr ? speakers : desktop_audio();
  VoiceStopSettings stop_settings;
  stop_settings.microphone_granted = std::move(microphone_granted);
  // A null `slot` falls back to the shared LISTEN_RUNTIME(); a given one is held by reference and
  // must outlive the ports.
  ports.voice_stop =
      contour_voice_stop(slot != nullptr ? *slot : LISTEN_RUNTIME(), std::move(stop_settings));
  // A reply is spoken into the phone call that is bound and handed off (or
  // whose user is away), else through the speakers.
  ports.call_leg = []() -> std::shared_ptr<voice::host::CallLegPlaybackPort> {
    return voice::host::CallLegPlaybackPort::take_bound();
  };
  return ports;
}

}  // namespace kova::node_voice
