#include "kova/node_voice_backends/listening_start.h"

#include <utility>

#include "kova/node_runtime/diag_log.h"
#include "kova/node_runtime/spawn_named.h"
#include "kova/node_voice/audio_lease.h"
#include "native_glue.h"

namespace kova::node_host {
namespace {

using scene::voice::AudioLease;

using SteadyClock = std::chrono::steady_clock;
constexpr auto kEventWait = std::chrono::milliseconds(50);

// Event codes of the listening runtime read here.
constexpr std::uint8_t kLastSnapshotEvent = 3;  // 0 to 3: statistics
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
    state = microphone_permission(probe);
  }
  return state == os::PermissionState::Granted;
}

// Writes a turn's statistics when they changed since its last record and
// the spacing has passed since then (the first at once).
class VoiceIntakeRecorder {
 public:
  explicit VoiceIntakeRecorder(std::filesystem::path dir) : dir_(std::move(dir)) {}
  void offer(const node_runtime::diag::VoiceIntake& record) {
    if (dir_.empty() || record == last_) return;
    const auto now = SteadyClock::now();
    if (written_at_ && now - *written_at_ < kVoiceIntakeSpacing) return;
    node_runtime::diag::ryx_outcome::write(dir_, record);
    last_ = record;
    written_at_ = now;
  }

 private:
  std::filesystem::path dir_;
  std::optional<node_runtime::diag::VoiceIntake> last_;
  std::optional<SteadyClock::time_point> written_at_;
};

}  // namespace

node_runtime::diag::VoiceIntake voice_intake(const voice::ListeningSnapshot& snapshot,
                                             const TurnCounts& turn) {
  const voice::ListeningCounters& c = snapshot.counters;
  return node_runtime::diag::VoiceIntake{
      .capture_dropped_chunks = snapshot.capture.overflows + snapshot.evicted_frames,
      .peak_level = c.output_peak,
      .capture_peak_level = c.input_peak,
      .asr_discarded = c.speech_overflows,
      .frames_aec = c.processed,
      .kws_dispatched = c.keyword_frames,
      .wakes = c.conversation_keywords,
      .endpoints = turn.endpoints,
      .transcripts = turn.transcripts,
      .failed = turn.failed,
      .ignored = turn.ignored,
  };
}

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
  if (cancel->load()) return std::unexpected(kListenCancelledLine);
  if (!microphone_allowed(*ports.permissions)) return std::unexpected(kPermissionChangedLine);
  std::optional<RunningVoiceRuntime> runtime = ports.runtimes->start(*models, command_mode, cancel);
  if (!runtime) return std::unexpected(kRecognitionStartLine);
  return std::move(*runtime);
}

ListenOutcome run_listening_loop(const ListeningPorts& ports, const ListenFlags& flags) {
  using Failed = ListenOutcome::Failed;
  auto runtime = start_listening(ports, flags.cancel, false);
  if (!runtime) return {Failed{std::string(runtime.error())}};
  std::optional<std::string> final_text;
  std::optional<ListenOutcome> outcome;
  VoiceIntakeRecorder intake(ports.diag_dir);
  TurnCounts counts;
  while (!outcome) {
    if (flags.cancel->load(std::memory_order_acquire)) {
      outcome = ListenOutcome{ListenOutcome::Nothing{}};
      break;
    }
    std::optional<voice::ListeningEvent> event =
        runtime->events.recv_until(SteadyClock::now() + kEventWait);
    if (!event) {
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
        ++counts.endpoints;
        if (event->value != 0) ++counts.failed;
        break;
      case kFinalTextEvent:
        final_text = std::move(event->text);
        ++counts.transcripts;
        break;
      case kPlanEvent:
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
        if (event->code <= kLastSnapshotEvent && event->snapshot) {
          intake.offer(voice_intake(*event->snapshot, counts));
        } else {
          ++counts.ignored;
        }
        break;
    }
  }
  runtime->stop();
  return std::move(*outcome);
}

std::expected<ListeningSession, std::error_code> open_listening_session(ListeningPorts ports) {
  auto lease = AudioLease::acquire();
  if (!lease) return std::unexpected(lease.error());
  auto [sender, receiver] = node_runtime::make_channel<ListenOutcome>(1);
  ListenFlags flags;
  SharedFlag finished = make_flag();
  auto thread = node_runtime::spawn_named(
      "kova-scene-voice", [ports = std::move(ports), flags, sender = std::move(sender),
                           lease = std::move(*lease), finished]() mutable {
        ListenOutcome outcome = run_listening_loop(ports, flags);
        flags.listening->store(false);
        if (flags.cancel->load()) outcome = ListenOutcome{ListenOutcome::Nothing{}};
        (void)sender.try_send(std::move(outcome));
        { [[maybe_unused]] auto gone = std::move(sender); }
        lease.release();
        finished->store(true);
      });
  if (!thread) return std::unexpected(thread.error());
  return ListeningSession{.outcome = std::move(receiver),
                          .flags = std::move(flags),
                          .thread = std::move(*thread),
                          .finished = std::move(finished)};
}

std::expected<MicrophoneCheck, std::error_code> start_microphone_check(
    ListeningPorts ports, node_voice::MicrophoneCheckTiming timing) {
  auto lease = AudioLease::acquire();
  if (!lease) return std::unexpected(lease.error());
  if (!timing.hearing) timing.hearing = [](std::uint8_t value) { AudioLease::set_hearing(value); };
  auto shared = std::make_shared<node_voice::MicrophoneCheckShared>();
  SharedFlag finished = make_flag();
  // The lease moves into the thread's release step; it is given back there
  // on every path, and with the thread when none starts.
  auto held = std::make_shared<AudioLease>(std::move(*lease));
  node_voice::StartCheckListening start =
      [ports = std::move(ports)](
          const SharedFlag& cancel) -> std::expected<node_voice::CheckListening, std::string> {
    auto runtime = start_listening(ports, cancel, false);
    if (!runtime) return std::unexpected(std::string(runtime.error()));
    return node_voice::CheckListening{std::move(runtime->events), std::move(runtime->stop)};
  };
  auto thread = node_voice::spawn_microphone_check(std::move(start), shared, std::move(timing),
                                                   [held, finished] {
                                                     held->release();
                                                     finished->store(true);
                                                   });
  if (!thread) return std::unexpected(thread.error());
  return MicrophoneCheck{
      .shared = std::move(shared), .thread = std::move(*thread), .finished = std::move(finished)};
}

}  // namespace kova::node_host
