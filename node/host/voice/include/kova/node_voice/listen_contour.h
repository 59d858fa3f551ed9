// The resident listening contour: the keyword spotter, the recogniser, the
// voice activity detector and the capture chain, built once (loading them
// takes seconds), kept in one slot between uses and lent to one user at a
// time. A listening thread runs the listening runtime over it and gives it
// back when it ends.
//
//   auto config = resolve_listen_config(std::nullopt);    // none: no listening models
//   auto runtime = start_voice_runtime(LISTEN_RUNTIME(), *config,
//                                      {.command_mode = false, .checks = checks});
//   while (auto event = runtime->events.recv_until(deadline)) ...
//   runtime->stop();                                        // the contour goes back to its slot
//   auto text = transcribe_with_resident(recording);        // a recording heard once, whole
//
// Claims wait in 50 ms steps without holding the slot's lock. A contour is
// reused only for the same admitted models (their manifest digests) and
// thread count; unadmitted folders always build afresh.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kova/node_runtime/channel.h"
#include "kova/os/audio/audio_backend.h"
#include "kova/os/permissions.h"
#include "kova/voice/device_capture_port.h"
#include "kova/voice/echo_canceller.h"
#include "kova/voice/listening_runtime.h"
#include "kova/voice/playback_reference.h"
#include "kova/voice/sherpa_asr.h"
#include "kova/voice/sherpa_kws.h"
#include "kova/voice/silero_vad.h"

namespace kova::node_voice {

// What the user is told when there are none is the node host's listening
// start line (kNoListenModelsLine, listening_start.h).

struct ListenConfig {
  // Manifest digests of the wake-word, recogniser and detector bundles;
  // empty for unadmitted folders.
  std::vector<std::array<std::uint8_t, 32>> digests;
  std::filesystem::path wake_word_dir;
  std::filesystem::path keywords_file;
  std::filesystem::path asr_dir;
  std::filesystem::path vad_dir;
  std::uint32_t threads = 2;
  friend bool operator==(const ListenConfig&, const ListenConfig&) = default;
};

// With KOVA_MODELS_ALLOW_UNADMITTED exactly "1": the four folder variables
// (KOVA_VOICE_KWS_MODEL_DIR, KOVA_VOICE_KEYWORDS_FILE,
// KOVA_VOICE_ASR_MODEL_DIR, KOVA_VOICE_VAD_MODEL_DIR), or none when one is
// missing. Otherwise the admitted bundles of the model home; none when
// their admission fails, the keywords file has no role or there is no
// detector.
[[nodiscard]] std::optional<ListenConfig> resolve_listen_config(
    const std::optional<std::filesystem::path>& resource_root);

// The spotter's keyword list: the lines holding "@" (a final carriage
// return dropped, trimmed), joined with "\n" and ended with "\n".
[[nodiscard]] std::string keyword_list(std::string_view file_text);

// The contour's parts; it lives in the slot or with its one user.
struct ResidentContour {
  ListenConfig config;
  std::uint64_t serial = 0;  // 1 for the slot's first contour, and so on
  std::unique_ptr<voice::SherpaKws> kws;
  std::unique_ptr<voice::SherpaAsr> asr;
  std::unique_ptr<voice::SileroVad> vad;
  std::unique_ptr<voice::DeviceCapturePort> microphone;
  voice::PlaybackReference reference;
  voice::EchoCanceller echo;

  [[nodiscard]] voice::ListeningParts parts(voice::MonotonicClock clock);
};

struct ClaimFailure {
  enum Kind : std::uint8_t {
    Busy,      // another user held it past the wait, or the slot's lock is poisoned
    Keywords,  // the keywords file cannot be read
    Engine,    // an engine could not be made
  };
  ClaimFailure(Kind failure, std::optional<voice::RecognitionError> error = std::nullopt)
      : kind(failure), engine(error) {}
  Kind kind;
  // What the engine that could not be made answered.
  std::optional<voice::RecognitionError> engine;
  friend bool operator==(const ClaimFailure&, const ClaimFailure&) = default;
};

// The desktop's sound server, opened once for the process (the contour's
// microphone and the speakers of the local and cloud voice); null when
// there is none.
[[nodiscard]] os::audio::AudioBackend* desktop_audio();

class ListenSlot {
 public:
  // What contours are made with: the sound devices and the recognition
  // engine library (empty: the build's).
  struct Making {
    os::audio::AudioBackend* audio = nullptr;
    std::filesystem::path engine;
  };
  static constexpr std::chrono::milliseconds kPoll{50};

  explicit ListenSlot(Making making) : making_(std::move(making)) {}
  ListenSlot(const ListenSlot&) = delete;
  ListenSlot& operator=(const ListenSlot&) = delete;

  [[nodiscard]] std::expected<std::unique_ptr<ResidentContour>, ClaimFailure> claim_resident(
      const ListenConfig& config, std::chrono::milliseconds wait);
  // Parks the contour (dropping a parked one) and clears the claim.
  void release_resident(std::unique_ptr<ResidentContour> contour);

  [[nodiscard]] bool claimed() const noexcept { return claimed_.load(); }
  // The serial of the parked contour; 0 when the slot is empty.
  [[nodiscard]] std::uint64_t parked() const;
  [[nodiscard]] std::uint64_t built() const;

 private:
  Making making_;
  mutable std::mutex mutex_;
  std::unique_ptr<ResidentContour> idle_;  // guarded by mutex_
  std::uint64_t built_ = 0;                // guarded by mutex_
  std::atomic<bool> claimed_{false};
};

// The slot of the process, over the desktop's sound server: the resident
// listening runtime is kept in it between uses.
[[nodiscard]] ListenSlot& LISTEN_RUNTIME();

// The listening thread's last word, in the event channel before it closes:
// code 16 with `value` kListenEnded, and `detail` the reason.
inline constexpr std::uint8_t kListenEnded = 0xFF;
enum class ListenEnd : std::uint8_t {
  Stopped,      // the stop flag or a failed check (a stop message ends without one)
  TurnEnded,    // the utterance was recognised
  StartFailed,  // the runtime did not start (kind: the refusal's code)
  Failed,       // a tick ended the runtime (kind: the tick's code)
};

// What a listening thread checks before it starts and every 500 ms.
struct ListenChecks {
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::function<bool()> microphone_granted;  // empty: granted
  // The meeting's consent, or that the assistant is still speaking; empty: true.
  std::function<bool()> still_wanted;
  std::chrono::milliseconds every{500};
};

// The microphone check of ListenChecks over the permission probe: granted
// while its snapshot says so (a snapshot that cannot be taken is not).
[[nodiscard]] std::function<bool()> microphone_granted_by(
    std::shared_ptr<os::PermissionProbe> probe);

enum class ListenControl : std::uint8_t { Stop };

struct VoiceRuntimeHandle {
  node_runtime::Sender<ListenControl> control;
  node_runtime::Receiver<voice::ListeningEvent> events;
  std::thread thread;
  // Sends the stop and joins the thread.
  void stop();
};

struct RuntimeStart {
  bool command_mode = false;        // interrupt keywords only (the voice stop)
  bool end_after_utterance = true;  // a spoken request: one utterance
  ListenChecks checks;
  voice::MonotonicClock clock = voice::system_monotonic_clock();
  std::chrono::milliseconds claim_wait{10000};
  // Called with the claimed contour before its thread starts (the voice
  // stop feeds the speakers' output to its echo reference here).
  std::function<void(ResidentContour&)> on_claimed;
};

// Claims the contour, sets the spotter's mode and starts the unnamed
// listening thread (events: capacity 64).
[[nodiscard]] std::expected<VoiceRuntimeHandle, ClaimFailure> start_voice_runtime(
    ListenSlot& slot, const ListenConfig& config, RuntimeStart start);

// A recording heard once the call is over can wait for the contour longer
// than a call does.
inline constexpr std::chrono::milliseconds kOneShotTranscriptionWait{30000};

// Where the listening models come from; empty: resolve_listen_config with
// no resource root.
using ListenModels = std::function<std::optional<ListenConfig>()>;

// Hears a recording (16 kHz mono) whole, in one recognition: the listening
// models of `models` (none: nothing), the contour of `slot` (null: the
// process's) claimed for up to kOneShotTranscriptionWait (busy or not made:
// nothing), given back once it has heard. The text is the recogniser's,
// trimmed; none when it recognised nothing.
[[nodiscard]] std::optional<std::string> transcribe_with_resident(
    std::span<const std::int16_t> samples, const ListenModels& models = {},
    ListenSlot* slot = nullptr);

enum class FlushResult : std::uint8_t { SentAll, TimedOut, Closed };

// Hands a batch of the runtime's events to the node in order: a level
// reading or a partial text gets one try and is dropped when there is no
// room or nobody reads; any other event waits for room as
// `send_runtime_event` does, and one that cannot be sent ends the flush
// (the rest of the batch is dropped): TimedOut when the node was too slow,
// Closed when it has gone. `turn_ended` is set when the batch holds the
// end of an utterance, sent or not.
[[nodiscard]] FlushResult flush_listening_events(
    std::vector<voice::ListeningEvent> batch, node_runtime::Sender<voice::ListeningEvent>& events,
    bool& turn_ended);

// Sends an event that must not be lost: retried every 2 ms for 20 ms.
// 0 sent, 1 dropped after the wait, 2 receiver gone.
std::uint8_t send_runtime_event(node_runtime::Sender<voice::ListeningEvent>& events,
                                voice::ListeningEvent event);

}  // namespace kova::node_voice
