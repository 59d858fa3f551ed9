/*
 * Speaks one reply on a thread of its own and lets the owner poll for the closing status.
 * start_read_aloud gives the thread and the session joint ownership of a control, which carries
 * stop requests in, and of a Shared record, which carries progress and the status out. The thread
 * borrows a synthesiser, speaks into a call leg if there is one and otherwise into the speakers,
 * releases the lease, and then publishes its status. poll joins the thread once that is done,
 * while dropping the session early asks for a stop and does not wait.
 */
#include "kova/voice/host/read_aloud.h"

#include <pthread.h>

#include <string>
#include <utility>
#include <variant>

#include "kova/contracts/ids.h"
#include "kova/voice/host/speech_ear.h"

namespace kova::voice::host {

// Owned by the session and the thread together, so a detached thread can still write its result
// after the session is gone.
struct ReadAloudSession::Shared {
  std::mutex mutex;
  std::optional<ReadAloudStatus> sent;  // guarded by mutex
  // Raised after sent is filled; poll reads it first and takes the status only then.
  std::atomic<bool> finished{false};
  // Raised once the synthesiser is ready and before any playback, so it does not mean that sound
  // was heard.
  std::atomic<bool> started{false};
};

namespace {

namespace fs = std::filesystem;

// Linux keeps 15 bytes of a thread's name.
void name_this_thread(std::string_view name) {
  // The copy supplies the terminating zero that a cut view lacks. "kova-scene-read-aloud" becomes
  // "kova-scene-read"; the full name would be rejected and the thread left unnamed.
  const std::string shown(name.substr(0, 15));
  (void)::pthread_setname_np(::pthread_self(), shown.c_str());
}

// Status codes used here: 0 is spoken to the end, 1 is the same with the voice stop not armed, 2
// is stopped, and 3 is failed with a line that says why.
ReadAloudStatus failed(std::string_view line) {
  return {3, std::string(line)};
}

// Releases the lease whatever path the thread ends on.
class LeaseRelease {
 public:
  explicit LeaseRelease(std::function<void()> release) : release_(std::move(release)) {}
  LeaseRelease(const LeaseRelease&) = delete;
  LeaseRelease& operator=(const LeaseRelease&) = delete;
  ~LeaseRelease() { now(); }
  void now() {
    // The callable is emptied before it runs, so an early now() leaves the destructor nothing to
    // do and the release happens at most once.
    if (auto release = std::exchange(release_, nullptr)) release();
  }

 private:
  std::function<void()> release_;
};

// The reply's speech up to the status; the synthesiser is given back when
// this returns.
ReadAloudStatus speak_reply(const ReadAloudRequest& request, const ReadAloudPorts& ports,
                            ReadAloudControl& control, ReadAloudSession::Shared& shared) {
  const ReadAloudStatus kStopped{2, {}};
  if (!control.keep_going()) return kStopped;
  const auto bundle = ports.find_bundle ? ports.find_bundle()
                                        : std::expected<fs::path, std::string>(
                                              std::unexpect, std::string(kSpeechModelMissing));
  if (!bundle) return failed(bundle.error());
  if (!control.keep_going()) return kStopped;
  auto speech = ports.resident ? ResidentSpeech::acquire(*bundle, *ports.resident)
                               : ResidentSpeech::acquire(*bundle);
  if (!speech) return failed(kSpeechLoadFailed);
  // Loading can take a while, and a stop during it finds no player to flag. Installing the token
  // catches that case before anything is spoken.
  if (!install_speech_stop_token(control, speech->cancel())) return kStopped;
  if (!ports.data_dir) return failed(kVoiceSettingsUnavailable);
  // The design is set before open_cache, which asks the synthesiser for its voice identity.
  if (request.design) speech->synthesizer().set_design(request.design->to_instruct());
  speech->open_cache(*ports.data_dir);
  shared.started.store(true);
  if (!control.keep_going()) return kStopped;

  const std::string playback_id = contracts::Uuid::new_v4().to_string();
  const auto keep_going = [&control] { return control.keep_going(); };
  // Every start, write and stop of the reply goes through the ear, as into
  // any playback port: a reply on the speakers taken meanwhile ends as its
  // stop says.
  auto speak_into = [&](SpeechEar& ear) {
    return speak_and_drain(*speech, speech->cancel(), ear, request.text, keep_going, ports.timing);
  };
  const auto ended = [](const SpeakOutcome& outcome) {
    return std::holds_alternative<SpeakCompleted>(outcome);
  };

  // A call leg takes precedence over the speakers, and the voice stop is not used on this path.
  if (auto leg = ports.call_leg ? ports.call_leg() : nullptr) {
    // The mouth follows what goes into the call, at the call's rate.
    leg->observe_lip_sync(std::make_shared<PlaybackMonitor>(control.monitor), playback_id);
    SpeechEar ear(SpeechEar::CallLeg{std::move(leg)});
    return ended(speak_into(ear)) ? ReadAloudStatus{0, {}} : failed(kSpeechIncomplete);
  }
  if (ports.speakers == nullptr) return failed(kSpeechIncomplete);
  DevicePlaybackPort speakers(*ports.speakers);
  // stop_playback raises this same flag, so a stop reaches the device as well as the synthesiser.
  speakers.attach_cutoff(control.speaker_stop);
  speakers.observe_lip_sync(control.monitor, playback_id);
  SpeechEar ear(SpeechEar::Device{&speakers});
  if (request.voice_stop_allowed && ports.voice_stop) {
    // The port runs the speech itself through the callback, then reports both how the speech ended
    // and whether listening for the stop was armed.
    auto outcome = ports.voice_stop(control, speakers, [&] { return speak_into(ear); });
    if (!outcome) return failed(outcome.error());
    if (!ended(outcome->speech)) return failed(kSpeechIncomplete);
    return {static_cast<std::uint8_t>(outcome->armed ? 0 : 1), {}};
  }
  return ended(speak_into(ear)) ? ReadAloudStatus{0, {}} : failed(kSpeechIncomplete);
}

}  // namespace

// Stores the synthesiser's stop flag for stop_playback, or raises it and returns false if a stop
// came first. Check and store share one lock, so a stop cannot slip between them.
bool install_speech_stop_token(ReadAloudControl& slot, StopFlag token) {
  std::lock_guard lock(slot.player_mutex_);
  if (slot.stop_requested.load(std::memory_order_acquire)) {
    if (token) token->store(true);
    return false;
  }
  slot.player_ = std::move(token);
  return true;
}

void stop_playback(ReadAloudControl& control) {
  // Set before the mutex is taken: an install that already holds the lock leaves a token to raise
  // below, and a later one sees this flag.
  control.stop_requested.store(true);
  control.speaker_stop->store(true);
  control.monitor.clear();
  std::lock_guard lock(control.player_mutex_);
  if (control.player_) control.player_->store(true);
}

ReadAloudSession::ReadAloudSession(std::shared_ptr<ReadAloudControl> control,
                                   std::shared_ptr<Shared> shared, std::thread thread)
    : control_(std::move(control)), shared_(std::move(shared)), thread_(std::move(thread)) {}

ReadAloudSession::ReadAloudSession(ReadAloudSession&&) noexcept = default;

ReadAloudSession::~ReadAloudSession() {
  // A joined or moved-from session has no joinable thread, so the control pointer, null after a
  // move, is not touched.
  if (!thread_.joinable()) return;
  stop_playback(*control_);
  thread_.detach();
}

bool ReadAloudSession::started() const noexcept {
  return shared_->started.load();
}

// Gives nullopt while the thread runs. The status is handed out once: a further poll gives
// kSpeechUnconfirmed, except that a stopped session keeps answering 2.
std::optional<ReadAloudStatus> ReadAloudSession::poll() {
  if (thread_.joinable()) {
    if (!shared_->finished.load(std::memory_order_acquire)) return std::nullopt;
    thread_.join();
  }
  if (control_->stop_requested.load() && !control_->voice_stop_lost.load()) {
    return ReadAloudStatus{2, {}};
  }
  std::lock_guard lock(shared_->mutex);
  if (auto sent = std::exchange(shared_->sent, std::nullopt)) return sent;
  return failed(kSpeechUnconfirmed);
}

std::expected<ReadAloudSession, std::error_code> start_read_aloud(
    ReadAloudRequest request, ReadAloudPorts ports, std::function<void()> release_lease) {
  auto lease = std::make_shared<LeaseRelease>(std::move(release_lease));
  auto control = std::make_shared<ReadAloudControl>();
  auto shared = std::make_shared<ReadAloudSession::Shared>();
  std::thread thread;
  try {
    thread = std::thread(
        [request = std::move(request), ports = std::move(ports), control, shared, lease]() mutable {
          name_this_thread("kova-scene-read-aloud");
          ReadAloudStatus status = speak_reply(request, ports, *control, *shared);
          // Released before finished is raised, so a caller who sees the end can take the lease
          // again at once. The synthesiser went back when speak_reply returned.
          lease->now();
          // A stop outranks whatever the speech reported, even a completed reply, unless the voice
          // stop was lost.
          if (control->stop_requested.load() && !control->voice_stop_lost.load()) {
            status = {2, {}};
          }
          {
            std::lock_guard lock(shared->mutex);
            shared->sent = std::move(status);
          }
          shared->finished.store(true, std::memory_order_release);
        });
  } catch (const std::system_error& error) {
    // No thread was made, so the lease is released here, before the error is returned.
    lease->now();
    return std::unexpected(error.code());
  }
  return ReadAloudSession(std::move(control), std::move(shared), std::move(thread));
}

}  // namespace kova::voice::host
