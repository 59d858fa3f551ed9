// The meeting capture's thread and its start.
#include "kova/place_meetings/meeting_capture.h"

#include <optional>
#include <utility>

#include "kova/contracts/communications_meetings.h"
#include "kova/node_runtime/spawn_named.h"
#include "kova/node_voice/listen_contour.h"
#include "kova/node_voice_backends/listening_start.h"
#include "kova/voice/host/capture_archive.h"

namespace kova::place_meetings::meeting_capture {
namespace {

namespace c = kova::contracts;
using voice::host::capture_archive::CaptureArchive;
using Clock = std::chrono::steady_clock;
using node_host::SharedFlag;

// True from the moment start_meeting_capture claims it until the capture thread ends or the start
// fails. It is one flag for the process, so at most one recording runs at a time whichever handle
// owns it.
std::atomic<bool> g_capture_running{false};
// Written by the capture thread and read through capture_level(); each start that claims the
// running flag sets it back to 0.
std::atomic<std::uint8_t> g_capture_level{0};

// What the thread shares with the node.
struct CaptureLinks {
  // Typed notes come in and one result goes out; `speech` and `lines` are the same atomics the
  // CaptureHandle holds, so the node reads them without waiting for the thread.
  node_runtime::Receiver<std::string> notes;
  node_runtime::Sender<CaptureResult> result;
  std::shared_ptr<std::atomic<bool>> speech;
  std::shared_ptr<std::atomic<std::uint32_t>> lines;
};

// A failed read counts as no consent, so a store that cannot answer keeps a recording from
// starting and ends a running one at its next check.
bool capture_consented(const store::SqliteStore& store, const c::Uuid& session) {
  const auto granted = store.session_has_granted_consent(c::MeetingSessionId(session));
  return granted.has_value() && *granted;
}

// The recording itself: nothing when it ended well, else its failure text.
std::optional<std::string> record_meeting(CaptureRequest& request, CaptureLinks& links) {
  const MonotonicNow& now = request.now;
  if (!capture_consented(request.store, request.session)) return std::string(kNoConsentText);
  // The check captures its own copies of the store handle and the session, not references into
  // `request`, because the listening keeps it and calls it later.
  auto events = request.listening->start([store = request.store, session = request.session] {
    return capture_consented(store, session);
  });
  if (!events) return std::move(events.error());
  // The journal is opened only once the listening runs, so a failed start of the listening leaves
  // no empty journal behind.
  auto archive = CaptureArchive::start(request.store, request.session);
  if (!archive) {
    request.listening->stop();
    return std::string(kJournalUnavailableText);
  }
  // Typed notes and heard utterances share this path into the journal. The count grows only after
  // the archive took the line, so the number the screen reads never runs ahead of what was
  // written.
  const auto append = [&](std::string_view text) {
    if (!archive->append(request.store, text)) return false;
    links.lines->fetch_add(1);
    return true;
  };
  const Clock::time_point started = now();
  // Consent was checked just before the start, so the first re-read is due one kConsentEvery
  // later.
  Clock::time_point consent_read = started;
  std::optional<std::string> failure;
  while (!failure) {
    // Notes go before the stop flag, and `continue` takes the next one at once, so notes already
    // queued when stop is set are still written before the loop ends.
    if (auto note = links.notes.try_recv()) {
      if (!append(*note)) failure = std::string(kLineLostText);
      continue;
    }
    if (request.stop->load()) break;
    const Clock::time_point at = now();
    // Reaching the longest duration is a good end: `failure` stays empty and the journal is sealed
    // below, as after a stop.
    if (at - started >= kLongestRecording) break;
    if (at - consent_read >= kConsentEvery) {
      consent_read = at;
      if (!capture_consented(request.store, request.session)) {
        failure = std::string(kConsentWithdrawnText);
        break;
      }
    }
    // The wait runs on the real clock even when `request.now` is replaced, since that one only
    // measures the duration and the consent interval. kEventWait bounds how long a note, a stop or
    // a withdrawn consent goes unnoticed while nobody speaks.
    auto event = events->recv_until(Clock::now() + kEventWait);
    if (!event) {
      // No event is either a plain timeout, after which the loop goes round again, or a closed
      // channel, which ends the recording as broken.
      if (events->disconnected()) failure = std::string(kListeningBrokenText);
      continue;
    }
    switch (event->code) {
      case 6:
        // An utterance that arrives once stop is set is not written, and that is not a failure.
        if (!request.stop->load() && !append(event->text)) failure = std::string(kLineLostText);
        break;
      case 8:
        links.speech->store(event->value != 0);
        break;
      case 9:
        g_capture_level.store(event->value);
        break;
      case 16:
        // The listening stops by itself once it finds the consent withdrawn.
        failure =
            std::string(capture_consented(request.store, request.session) ? kListeningBrokenText
                                                                          : kConsentWithdrawnText);
        break;
      default:
        break;
    }
  }
  // Each way out of the loop passes here, so the handle does not go on reporting speech after the
  // listening has ended.
  links.speech->store(false);
  request.listening->stop();
  // A failed recording leaves its journal open for recovery.
  if (failure) return failure;
  // A journal without lines is not sealed: the left side short-circuits, and the recording is
  // reported as failed. Sealing consumes the archive, so nothing may be appended after it.
  if (archive->lines() == 0 || !std::move(*archive).seal()) return std::string(kNotSealedText);
  return std::nullopt;
}

// Runs on the capture thread and gives back what the start claimed. The lease is released before
// the running flag is cleared, so a new start that gets past the flag does not find the lease
// still held by this recording.
void run_meeting_capture(
    CaptureRequest request, CaptureLinks links,
    const std::shared_ptr<node_host::meeting_requests::AudioLeaseGate>& lease) {
  const std::optional<std::string> failure = record_meeting(request, links);
  (void)links.result.try_send(CaptureResult{.session = request.session,
                                            .ok = !failure,
                                            .failure = failure.value_or(std::string()),
                                            .lines = links.lines->load()});
  lease->release();
  g_capture_running.store(false);
}

// The meeting's runtimes on the resident contour: every utterance's final
// text, no end after one, and the permission and the meeting's consent
// watched while it listens.
class MeetingRuntimes final : public node_host::VoiceRuntimeStarter {
 public:
  explicit MeetingRuntimes(std::shared_ptr<os::PermissionProbe> probe) : probe_(std::move(probe)) {}

  // The consent check of the runtimes started from now on.
  void watch_consent(std::function<bool()> consented) { consented_ = std::move(consented); }

  // Null when no listening configuration is found; the configuration travels inside Found until
  // start() takes it back out.
  std::unique_ptr<Models> resolve_models() override {
    auto config = node_voice::resolve_listen_config(std::nullopt);
    if (!config) return nullptr;
    return std::make_unique<Found>(std::move(*config));
  }

  // `models` must come from resolve_models() of this class, since the cast to Found is unchecked.
  // The reason of a failed start is dropped and only an empty optional is returned.
  std::optional<node_host::RunningVoiceRuntime> start(const Models& models, bool command_mode,
                                                      const SharedFlag& cancel) override {
    node_voice::RuntimeStart how;
    how.command_mode = command_mode;
    how.end_after_utterance = false;
    how.checks.stop = cancel;
    how.checks.microphone_granted = node_voice::microphone_granted_by(probe_);
    how.checks.still_wanted = consented_;
    auto started = node_voice::start_voice_runtime(
        node_voice::LISTEN_RUNTIME(), static_cast<const Found&>(models).config, std::move(how));
    if (!started) return std::nullopt;
    // The events are moved out first, because the rest of `started` then moves into the shared
    // handle.
    auto events = std::move(started->events);
    // Stopping gives the contour back; so does the last copy's end.
    std::shared_ptr<node_voice::VoiceRuntimeHandle> run(
        new node_voice::VoiceRuntimeHandle(std::move(*started)),
        [](node_voice::VoiceRuntimeHandle* gone) {
          gone->stop();
          delete gone;
        });
    return node_host::RunningVoiceRuntime{.events = std::move(events),
                                          .stop = [run] { run->stop(); }};
  }

 private:
  struct Found final : Models {
    explicit Found(node_voice::ListenConfig found) : config(std::move(found)) {}
    node_voice::ListenConfig config;
  };
  std::shared_ptr<os::PermissionProbe> probe_;
  std::function<bool()> consented_;
};

// The meeting's listening is prepared as every listener's: the microphone
// permission, the models, the permission again, then the runtime.
class ContourListening final : public MeetingListening {
 public:
  explicit ContourListening(std::shared_ptr<os::PermissionProbe> probe)
      : runtimes_(std::make_shared<MeetingRuntimes>(probe)),
        ports_{.permissions = probe, .runtimes = runtimes_} {}

  std::expected<node_runtime::Receiver<voice::ListeningEvent>, std::string> start(
      std::function<bool()> consented) override {
    // Must come before start_listening: the runtime copies the consent check when it starts and
    // would not see one set later.
    runtimes_->watch_consent(std::move(consented));
    auto started = node_host::start_listening(ports_, cancel_, false);
    if (!started) return std::unexpected(std::string(started.error()));
    stop_ = std::move(started->stop);
    return std::move(started->events);
  }
  // Raising the cancel flag first also reaches a start still in progress. The exchange empties
  // `stop_`, so a second call does not run the stop function again. Nothing lowers the flag, so
  // one object serves one recording.
  void stop() noexcept override {
    cancel_->store(true);
    if (auto stop = std::exchange(stop_, nullptr)) stop();
  }

 private:
  // Declared before `ports_`, whose initialiser copies this pointer; members are initialised in
  // declaration order.
  std::shared_ptr<MeetingRuntimes> runtimes_;
  node_host::ListeningPorts ports_;
  SharedFlag cancel_ = std::make_shared<std::atomic<bool>>(false);
  std::function<void()> stop_;
};

}  // namespace

std::unique_ptr<MeetingListening> contour_listening() {
  return contour_listening_for(os::linux_permission_probe(os::ProbeSources::from_environment()));
}

std::unique_ptr<MeetingListening> contour_listening_for(
    std::shared_ptr<os::PermissionProbe> probe) {
  return std::make_unique<ContourListening>(std::move(probe));
}

// A handle without a thread, such as a moved-from one, returns at once. Otherwise stop is set
// before the join; without it the join could last as long as the recording may.
CaptureHandle::~CaptureHandle() {
  if (!thread.joinable()) return;
  if (stop) stop->store(true);
  thread.join();
}

std::expected<CaptureHandle, StartFailure> start_meeting_capture(CaptureRequest request) {
  if (!request.stop) request.stop = std::make_shared<std::atomic<bool>>(false);
  // Checked before anything is claimed, so a start cancelled early has nothing to undo.
  if (request.stop->load()) return std::unexpected(StartFailure::Stopped);
  bool idle = false;
  // The exchange tests and claims in one step: of two simultaneous starts one sees false and goes
  // on, the other gets Running. From here on each failure has to clear the flag again.
  if (!g_capture_running.compare_exchange_strong(idle, true)) {
    return std::unexpected(StartFailure::Running);
  }
  g_capture_level.store(0);
  if (!request.lease || !request.lease->try_acquire()) {
    g_capture_running.store(false);
    return std::unexpected(StartFailure::AudioBusy);
  }
  // Shared between this function and the thread, because the request is moved into the thread's
  // closure and a failed spawn must still release the lease here.
  std::shared_ptr<node_host::meeting_requests::AudioLeaseGate> lease(std::move(request.lease));
  if (!request.now) request.now = [] { return Clock::now(); };
  auto [note_sender, note_receiver] = node_runtime::make_channel<std::string>(kNotesWaiting);
  // One slot is enough, since the thread sends exactly one result; its try_send therefore finds
  // room without waiting.
  auto [result_sender, result_receiver] = node_runtime::make_channel<CaptureResult>(1);
  CaptureHandle handle(std::move(note_sender), std::move(result_receiver));
  handle.stop = request.stop;
  handle.speech = std::make_shared<std::atomic<bool>>(false);
  handle.lines = std::make_shared<std::atomic<std::uint32_t>>(0);
  handle.session = request.session;
  CaptureLinks links{.notes = std::move(note_receiver),
                     .result = std::move(result_sender),
                     .speech = handle.speech,
                     .lines = handle.lines};
  auto thread = node_runtime::spawn_named(
      "kova-meeting-capture",
      [request = std::move(request), links = std::move(links), lease]() mutable {
        run_meeting_capture(std::move(request), std::move(links), lease);
      });
  // No thread will run the usual ending, so the lease and the flag are given back here in the same
  // order.
  if (!thread) {
    lease->release();
    g_capture_running.store(false);
    return std::unexpected(StartFailure::Thread);
  }
  handle.thread = std::move(*thread);
  return handle;
}

// True means queued, not yet written to the journal. Never waits: a stopped capture, or a queue
// that does not take the note at once, gives false.
bool send_meeting_note(CaptureHandle& capture, std::string note) {
  if (!capture.stop || capture.stop->load()) return false;
  return capture.notes.try_send(std::move(note)) == node_runtime::SendResult::Sent;
}

bool capture_running() noexcept {
  return g_capture_running.load();
}

std::uint8_t capture_level() noexcept {
  return g_capture_level.load();
}

}  // namespace kova::place_meetings::meeting_capture
