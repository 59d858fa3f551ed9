/*
 * Keeps one set of listening models resident in a slot and lends it to a single user at a time:
 * the listening thread, a telephone call or a one-shot transcription. A claim reuses the parked
 * contour when its model digests match and otherwise builds a new one; the borrower must release
 * it before anyone else can claim. The listening thread ticks a runtime over the borrowed parts,
 * passes its events to the node through a bounded channel, and ends on a stop, a failed check, a
 * finished turn or a runtime error.
 */
#include "kova/node_voice/listen_contour.h"

#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "kova/base/unicode.h"
#include "kova/contracts/timestamp.h"
#include "kova/contracts/wall_clock.h"
#include "kova/node_models/models.h"

namespace kova::node_voice {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Event codes of the listening runtime read here.
constexpr std::uint8_t kLevelCode = 9;
constexpr std::uint8_t kPartialTextCode = 11;
constexpr std::uint8_t kUtteranceEndCode = 12;

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The closing event of a listening session: detail says why it ended and kind carries the
// runtime's error or tick code, 0 when there is none.
voice::ListeningEvent ended(ListenEnd why, std::uint8_t kind = 0) {
  voice::ListeningEvent event;
  event.code = 16;
  event.value = kListenEnded;
  event.detail = static_cast<std::uint8_t>(why);
  event.kind = kind;
  return event;
}

// False means that the receiver is gone. A timeout still gives true, so a slow node loses events
// but does not end the listening.
bool flush_runtime_events(voice::ListeningRuntime& runtime,
                          node_runtime::Sender<voice::ListeningEvent>& events, bool& turn_ended) {
  std::deque<voice::ListeningEvent> batch = runtime.take_events();
  return flush_listening_events(
             {std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end())}, events,
             turn_ended) != FlushResult::Closed;
}

// A check that was not supplied counts as passed. The stop flag is read first, so a stopped
// session does not query the microphone permission.
bool checks_hold(const ListenChecks& checks) {
  if (checks.stop && checks.stop->load()) return false;
  if (checks.microphone_granted && !checks.microphone_granted()) return false;
  if (checks.still_wanted && !checks.still_wanted()) return false;
  return true;
}

// The listening thread over a claimed contour; gives it back at the end.
void run_listening(ListenSlot& slot, std::unique_ptr<ResidentContour> contour, RuntimeStart start,
                   node_runtime::Receiver<ListenControl> control,
                   node_runtime::Sender<voice::ListeningEvent> events) {
  // The runtime borrows the contour's parts: it goes before the contour
  // goes back to the slot, where the next user may take it at once.
  std::optional<voice::ListeningRuntime> held;
  // The closing event goes out last, so a node that hears it and claims again at once finds the
  // slot already free.
  const auto finish = [&](std::optional<voice::ListeningEvent> last) {
    held.reset();
    slot.release_resident(std::move(contour));
    if (last) (void)send_runtime_event(events, std::move(*last));
  };
  // Checked before the runtime is started, so that a session stopped or refused while it waited
  // for its claim does not start listening.
  if (!checks_hold(start.checks)) return finish(ended(ListenEnd::Stopped));
  voice::ListeningRuntime& runtime =
      held.emplace(contour->parts(start.clock), &contracts::wall_clock_now);
  if (auto started = runtime.start(); !started) {
    return finish(ended(ListenEnd::StartFailed, started.error().code));
  }
  bool turn_ended = false;
  const auto end_turn = [&](std::optional<voice::ListeningEvent> last) {
    runtime.stop();
    finish(std::move(last));
  };
  auto last_check = start.clock();
  for (;;) {
    if (!flush_runtime_events(runtime, events, turn_ended)) return end_turn(std::nullopt);
    // Tested after the flush, so the utterance's own events are sent ahead of TurnEnded.
    if (turn_ended && start.end_after_utterance) return end_turn(ended(ListenEnd::TurnEnded));
    if (start.clock() - last_check >= start.checks.every) {
      last_check = start.clock();
      if (!checks_hold(start.checks)) return end_turn(ended(ListenEnd::Stopped));
    }
    // The voice glue asked for the stop: it hears no last word.
    if (auto message = control.try_recv()) return end_turn(std::nullopt);
    // A dropped handle ends the thread like a stop message does, so it cannot go on holding the
    // slot with nobody able to stop it.
    if (control.disconnected()) return end_turn(std::nullopt);
    const voice::TickOutcome tick = runtime.tick();
    // This 12 is a tick outcome, not the event code kUtteranceEndCode of the same number. A
    // successful restart goes straight to the next round; a failed one falls through and ends the
    // session with kind 12.
    if (tick.code == 12 && runtime.restart()) continue;
    if (tick.code != voice::ListeningRuntime::kCompleted) {
      (void)flush_runtime_events(runtime, events, turn_ended);
      return end_turn(ended(ListenEnd::Failed, tick.code));
    }
    // Paces the loop; without the pause a runtime with nothing to do would keep a core busy.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

// With the override set to "1" all four paths must be given, and a missing one gives none without
// falling back to the admitted bundles. The override leaves the digests empty, which makes
// claim_resident build afresh on each claim, as nothing identifies the models.
std::optional<ListenConfig> resolve_listen_config(const std::optional<fs::path>& resource_root) {
  if (env("KOVA_MODELS_ALLOW_UNADMITTED") == "1") {
    const auto kws = env("KOVA_VOICE_KWS_MODEL_DIR");
    const auto keywords = env("KOVA_VOICE_KEYWORDS_FILE");
    const auto asr = env("KOVA_VOICE_ASR_MODEL_DIR");
    const auto vad = env("KOVA_VOICE_VAD_MODEL_DIR");
    if (!kws || !keywords || !asr || !vad) return std::nullopt;
    return ListenConfig{{}, *kws, *keywords, *asr, *vad, 2};
  }
  const auto bundles =
      node_models::admit_listen_contour_bundles(node_models::resolve_model_home(resource_root));
  if (!bundles) return std::nullopt;
  const auto keywords = bundles->wake_word.file_for_role(models::BundleFileRole::WakeWordKeywords);
  if (!keywords || !bundles->vad) return std::nullopt;
  return ListenConfig{{bundles->wake_word.manifest_digest, bundles->streaming.manifest_digest,
                       bundles->vad->manifest_digest},
                      bundles->wake_word.root,
                      *keywords,
                      bundles->streaming.root,
                      bundles->vad->root,
                      2};
}

// Keeps the trimmed lines that contain '@' and drops blank lines and others. The text "note\r\n a
// b @AB \r\n" becomes "a b @AB\n"; a file with no such line gives a single newline.
std::string keyword_list(std::string_view file_text) {
  std::string out;
  std::size_t at = 0;
  // The bound includes the size itself, so text after the last newline is read as a line; at then
  // becomes size + 1 and the loop ends.
  while (at <= file_text.size()) {
    const std::size_t end = std::min(file_text.find('\n', at), file_text.size());
    std::string_view line = file_text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = base::unicode::trim(line);
    if (line.find('@') != std::string_view::npos) {
      if (!out.empty()) out += '\n';
      out += line;
    }
    at = end + 1;
  }
  return out + "\n";
}

// These are borrowed pointers into the contour, so the runtime made from them has to be destroyed
// before the contour is released or reused.
voice::ListeningParts ResidentContour::parts(voice::MonotonicClock clock) {
  return {.microphone = microphone.get(),
          .reference = &reference,
          .echo = &echo,
          .vad = vad.get(),
          .kws = kws.get(),
          .asr = asr.get(),
          .utc_offset_seconds = 0,
          .monotonic = std::move(clock)};
}

// Opened on the first call and shared by the whole process. The result may be null, which
// claim_resident reports as an Engine failure when it has to build.
os::audio::AudioBackend* desktop_audio() {
  static const std::unique_ptr<os::audio::AudioBackend> audio = os::audio::pulse_backend("kova");
  return audio.get();
}

ListenSlot& LISTEN_RUNTIME() {
  // The backend's static is finished before this one, so at exit it is destroyed after the slot
  // that points to it.
  static ListenSlot slot({.audio = desktop_audio(), .engine = {}});
  return slot;
}

// Polls until the slot is free or the wait has passed; a wait of zero still makes one attempt. On
// success the slot stays claimed until release_resident, so each path of the caller must give the
// contour back.
std::expected<std::unique_ptr<ResidentContour>, ClaimFailure> ListenSlot::claim_resident(
    const ListenConfig& config, std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  std::unique_ptr<ResidentContour> idle;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (!claimed_.load()) {
        claimed_.store(true);
        // The claim and the parked contour are taken under one lock, so a release cannot park
        // another between the two steps.
        idle = std::move(idle_);
        break;
      }
    }
    if (Clock::now() >= deadline) return std::unexpected(ClaimFailure::Busy);
    std::this_thread::sleep_for(kPoll);
  }
  // Reuse needs known digests, the same digests in the same order and the same thread count; the
  // paths are not compared.
  if (idle && !config.digests.empty() && idle->config.threads == config.threads &&
      idle->config.digests == config.digests) {
    // The playback reference of the previous user must not reach the next user's echo handling.
    idle->reference = voice::PlaybackReference();
    return idle;
  }
  // The unsuitable contour is destroyed before its replacement is loaded, so the two sets of
  // models are not in memory together. If building then fails, the slot is left empty.
  idle.reset();
  // Every failure past the claim goes through here; without clearing the flag, later claims would
  // end as Busy for good.
  const auto fail = [this](ClaimFailure why) {
    claimed_.store(false);
    return std::unexpected(std::move(why));
  };
  if (making_.audio == nullptr) return fail(ClaimFailure::Engine);
  std::ifstream file(config.keywords_file, std::ios::binary);
  if (!file) return fail(ClaimFailure::Keywords);
  std::stringstream text;
  text << file.rdbuf();
  auto contour = std::make_unique<ResidentContour>();
  contour->config = config;
  auto kws = voice::SherpaKws::create(
      {config.wake_word_dir, keyword_list(text.str()), config.threads, making_.engine});
  if (!kws) return fail({ClaimFailure::Engine, kws.error()});
  contour->kws = *std::move(kws);
  auto asr = voice::SherpaAsr::create({config.asr_dir, config.threads, making_.engine});
  if (!asr) return fail({ClaimFailure::Engine, asr.error()});
  contour->asr = *std::move(asr);
  auto vad = voice::SileroVad::create({config.vad_dir, config.threads, making_.engine});
  if (!vad) return fail({ClaimFailure::Engine, vad.error()});
  contour->vad = *std::move(vad);
  contour->microphone = std::make_unique<voice::DeviceCapturePort>(*making_.audio);
  {
    std::lock_guard lock(mutex_);
    // Counting starts at 1, which leaves 0 free for parked() to mean that nothing is parked.
    contour->serial = ++built_;
  }
  return contour;
}

void ListenSlot::release_resident(std::unique_ptr<ResidentContour> contour) {
  std::unique_ptr<ResidentContour> dropped;
  {
    std::lock_guard lock(mutex_);
    // Whatever was parked is moved out here and destroyed when the function returns, so the models
    // are not torn down under the mutex.
    dropped = std::exchange(idle_, std::move(contour));
  }
  // Cleared after parking, so the next claimant finds this contour and need not build one.
  claimed_.store(false);
}

std::uint64_t ListenSlot::parked() const {
  std::lock_guard lock(mutex_);
  return idle_ ? idle_->serial : 0;
}

std::uint64_t ListenSlot::built() const {
  std::lock_guard lock(mutex_);
  return built_;
}

// A probe that gives no snapshot counts as not granted. The probe is asked anew on each call, so a
// permission withdrawn during listening is noticed.
std::function<bool()> microphone_granted_by(std::shared_ptr<os::PermissionProbe> probe) {
  return [probe = std::move(probe)] {
    const auto snapshot = probe->snapshot();
    return snapshot && snapshot->microphone == os::PermissionState::Granted;
  };
}

// The send does not wait: a full queue already holds a stop the thread will read. The join returns
// once the contour is back in the slot, and a repeated stop finds nothing to join.
void VoiceRuntimeHandle::stop() {
  (void)control.try_send(ListenControl::Stop);
  if (thread.joinable()) thread.join();
}

// Claims, sets the mode, then starts the thread. A failure after the claim returns the contour, so
// the slot can be claimed again. The thread refers to the slot, which must outlive it.
std::expected<VoiceRuntimeHandle, ClaimFailure> start_voice_runtime(ListenSlot& slot,
                                                                    const ListenConfig& config,
                                                                    RuntimeStart start) {
  auto contour = slot.claim_resident(config, start.claim_wait);
  if (!contour) return std::unexpected(contour.error());
  if (!(*contour)->kws->set_mode(start.command_mode)) {
    slot.release_resident(*std::move(contour));
    return std::unexpected(ClaimFailure::Engine);
  }
  if (start.on_claimed) start.on_claimed(**contour);
  auto [control_tx, control_rx] = node_runtime::make_channel<ListenControl>(1);
  auto [events_tx, events_rx] = node_runtime::make_channel<voice::ListeningEvent>(64);
  VoiceRuntimeHandle handle{std::move(control_tx), std::move(events_rx), {}};
  // The thread owns the contour only once it runs: a thread that cannot
  // start hands the contour back to the slot rather than losing it with its
  // arguments, which would leave the slot claimed for good.
  ResidentContour* const lent = contour->release();
  try {
    handle.thread =
        std::thread([&slot, lent, start = std::move(start), control_rx = std::move(control_rx),
                     events_tx = std::move(events_tx)]() mutable {
          run_listening(slot, std::unique_ptr<ResidentContour>(lent), std::move(start),
                        std::move(control_rx), std::move(events_tx));
        });
  } catch (const std::system_error&) {
    slot.release_resident(std::unique_ptr<ResidentContour>(lent));
    return std::unexpected(ClaimFailure::Engine);
  }
  return handle;
}

// Falls back to the admitted models and the process's own slot when none are given. None can mean
// no models, a slot still busy after the wait, or no text from the recognizer; the contour is
// released before returning in each case where it was claimed.
std::optional<std::string> transcribe_with_resident(std::span<const std::int16_t> samples,
                                                    const ListenModels& models, ListenSlot* slot) {
  const std::optional<ListenConfig> config =
      models ? models() : resolve_listen_config(std::nullopt);
  if (!config) return std::nullopt;
  ListenSlot& lender = slot != nullptr ? *slot : LISTEN_RUNTIME();
  auto contour = lender.claim_resident(*config, kOneShotTranscriptionWait);
  if (!contour) return std::nullopt;
  std::optional<std::string> text;
  if ((*contour)->asr) text = (*contour)->asr->transcribe_call(samples);
  lender.release_resident(*std::move(contour));
  return text;
}

// Ends at the first event that times out or finds the channel closed; the rest of the batch is
// dropped.
FlushResult flush_listening_events(std::vector<voice::ListeningEvent> batch,
                                   node_runtime::Sender<voice::ListeningEvent>& events,
                                   bool& turn_ended) {
  // The turn ended in the runtime whether or not the node hears of it.
  for (const voice::ListeningEvent& event : batch) {
    // Done in a pass of its own because the sending loop may return before it reaches the
    // end-of-utterance event, and the thread would then miss the end of the turn.
    if (event.code == kUtteranceEndCode) turn_ended = true;
  }
  for (voice::ListeningEvent& event : batch) {
    // Level and partial-text events are sent without waiting and lost when the channel is full, so
    // frequent updates cannot hold up the listening loop.
    if (event.code == kLevelCode || event.code == kPartialTextCode) {
      (void)events.try_send(std::move(event));
      continue;
    }
    switch (send_runtime_event(events, std::move(event))) {
      case 0:
        break;
      case 1:
        return FlushResult::TimedOut;
      default:
        return FlushResult::Closed;
    }
  }
  return FlushResult::SentAll;
}

// Returns 0 when sent, 1 when the channel stayed full and 2 when it is closed. Attempts last up to
// 2 ms each and stop once 20 ms have passed, about ten on a full channel.
std::uint8_t send_runtime_event(node_runtime::Sender<voice::ListeningEvent>& events,
                                voice::ListeningEvent event) {
  const auto first = Clock::now();
  for (;;) {
    // The event is passed without a move, so a timed-out attempt leaves it whole for the next one.
    switch (events.send_until(event, Clock::now() + std::chrono::milliseconds(2))) {
      case node_runtime::SendResult::Sent:
        return 0;
      case node_runtime::SendResult::Closed:
        return 2;
      case node_runtime::SendResult::TimedOut:
        if (Clock::now() - first >= std::chrono::milliseconds(20)) return 1;
        break;
    }
  }
}

}  // namespace kova::node_voice
