// A meeting's recording on its own thread, "kova-meeting-capture": the
// recogniser's final texts and the notes typed meanwhile become the lines of
// the meeting's journal while everyone in it consents; the journal is sealed
// when the recording ends by itself.
//
//   auto capture = start_meeting_capture(std::move(request));   // the audio lease taken
//   send_meeting_note(*capture, "Решили запускать в мае.");     // never waits
//   capture->stop->store(true);                                 // noticed within ~50 ms
//   if (auto done = capture->result.try_recv()) ...             // one result, then closed
//
// One capture at a time in the process. It holds the audio lease from its
// start to its end, and re-reads the consent from the store every half
// second: a consent withdrawn ends it with the journal left unsealed. The
// clock is the request's, so a test can run two hours at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "kova/contracts/ids.h"
#include "kova/node_runtime/channel.h"
#include "kova/node_voice/audio_lease.h"
#include "kova/os/permissions.h"
#include "kova/store/sqlite_store.h"
#include "kova/voice/listening_runtime.h"

namespace kova::place_meetings::meeting_capture {

// How a recording ended, when it did not end well.
inline constexpr std::string_view kNoConsentText =
    "Не все участники согласились на запись, транскрипцию и итоги.";
inline constexpr std::string_view kJournalUnavailableText = "Журнал недоступен.";
inline constexpr std::string_view kLineLostText =
    "Фрагмент не сохранён или согласие изменилось. Запись остановлена.";
inline constexpr std::string_view kConsentWithdrawnText =
    "Согласие отозвано. Запись остановлена; журнал не считается завершённым.";
inline constexpr std::string_view kListeningBrokenText =
    "Контур прерван. Журнал содержит только сохранившийся фрагмент.";
inline constexpr std::string_view kNotSealedText =
    "Журнал не запечатан: нет текста или запись неполна. Итоги не создавались.";
// The recording thread ended without reporting how.
inline constexpr std::string_view kNoReportText =
    "Запись завершилась без отчёта. Журнал не считается завершённым.";

// The longest recording, how often the consent is read again, how long one
// wait for the recogniser lasts, and how many typed notes may wait.
inline constexpr std::chrono::seconds kLongestRecording{7200};
inline constexpr std::chrono::milliseconds kConsentEvery{500};
inline constexpr std::chrono::milliseconds kEventWait{50};
inline constexpr std::size_t kNotesWaiting = 16;

// The recognition the capture listens to: started once on the capture's
// thread, read until it closes or the capture ends, then stopped. Its
// events are the listening runtime's: 6 a final text, 8 hearing (value not
// 0 while speech goes on), 9 the level, 16 the runtime stopped.
class MeetingListening {
 public:
  virtual ~MeetingListening() = default;
  // The events' channel, or the text that says why listening cannot start.
  // `consented` reads the meeting's consent again: the listening checks it
  // before it starts and every 500 ms, and stops with its "stopped" event
  // once it fails.
  [[nodiscard]] virtual std::expected<node_runtime::Receiver<voice::ListeningEvent>, std::string>
  start(std::function<bool()> consented) = 0;
  // Stops listening and waits for its threads; called once, after start.
  virtual void stop() noexcept = 0;
};

// Listening through the resident listening contour of the process, with
// the admitted recognition models: every utterance's final text, no end
// after one, the microphone permission and the meeting's consent checked as
// it starts and every 500 ms. Its start is prepared as every listener's
// and fails with the listening start's line (no microphone permission, no
// models, the permission changed, the recogniser not started). The
// permission is this computer's, or `probe`'s.
[[nodiscard]] std::unique_ptr<MeetingListening> contour_listening();
[[nodiscard]] std::unique_ptr<MeetingListening> contour_listening_for(
    std::shared_ptr<os::PermissionProbe> probe);

using MonotonicNow = std::function<std::chrono::steady_clock::time_point()>;

struct CaptureRequest {
  store::SqliteStore store;
  contracts::Uuid session;
  // Set by the node to end the recording.
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<MeetingListening> listening;
  // The audio lease: taken at the start, given back when the thread ends.
  std::unique_ptr<node_host::meeting_requests::AudioLeaseGate> lease =
      std::make_unique<node_host::ProcessAudioLeaseGate>();
  MonotonicNow now;  // empty: the steady clock
};

struct CaptureResult {
  contracts::Uuid session;
  bool ok = false;
  std::string failure;  // empty when ok
  std::uint32_t lines = 0;
  friend bool operator==(const CaptureResult&, const CaptureResult&) = default;
};

enum class StartFailure : std::uint8_t {
  Stopped,    // the stop flag was already set
  Running,    // another capture runs in this process
  AudioBusy,  // someone else holds the audio lease
  Thread,     // the thread could not be started
};

// A running capture as the node holds it. Dropping it stops the recording
// and waits for its thread (at most one recogniser wait and one append).
struct CaptureHandle {
  node_runtime::Sender<std::string> notes;
  node_runtime::Receiver<CaptureResult> result;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<std::atomic<bool>> speech;
  std::shared_ptr<std::atomic<std::uint32_t>> lines;
  contracts::Uuid session;
  std::thread thread;

  CaptureHandle(node_runtime::Sender<std::string> note_sender,
                node_runtime::Receiver<CaptureResult> result_receiver)
      : notes(std::move(note_sender)), result(std::move(result_receiver)) {}
  CaptureHandle(CaptureHandle&&) noexcept = default;
  CaptureHandle& operator=(CaptureHandle&&) = delete;
  ~CaptureHandle();
};

[[nodiscard]] std::expected<CaptureHandle, StartFailure> start_meeting_capture(
    CaptureRequest request);

// Hands `note` to the running capture without waiting: false when the
// recording is stopping or 16 notes already wait.
[[nodiscard]] bool send_meeting_note(CaptureHandle& capture, std::string note);

// Whether a capture runs in this process, and the last level its
// recogniser reported.
[[nodiscard]] bool capture_running() noexcept;
[[nodiscard]] std::uint8_t capture_level() noexcept;

}  // namespace kova::place_meetings::meeting_capture
