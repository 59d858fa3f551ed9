// The local read-aloud: one reply spoken by the resident synthesiser on
// its own thread "kova-scene-read-aloud", which holds the audio lease for
// as long as it runs, and the session the talk scene polls.
//
//   auto session = start_read_aloud({.text = reply}, ports, std::move(lease_release));
//   ...
//   if (auto done = session->poll()) show(done->status, done->line);   // none: still running
//   stop_playback(*session->control());      // the user stopped it; poll reports 2
//
// Status: 0 spoken to the end (beside the voice stop, or plainly when it was
// not wanted), 1 spoken to the end when the voice stop was wanted but could
// not be armed, 2 stopped, 3 failed with a fixed line. The thread stops
// with 2 wherever it finds a stop requested. It releases the lease before
// it reports, on every path.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "kova/contracts/voice.h"
#include "kova/media/playback.h"
#include "kova/os/audio/audio_backend.h"
#include "kova/voice/device_playback_port.h"
#include "kova/voice/host/call_leg.h"
#include "kova/voice/host/resident_speech.h"
#include "kova/voice/playback_monitor.h"
#include "kova/voice/speak_and_drain.h"

namespace kova::voice::host {

inline constexpr std::string_view kSpeechModelUnverified = "Модель озвучивания не прошла проверку.";
inline constexpr std::string_view kSpeechModelMissing =
    "Допущенная модель озвучивания отсутствует.";
inline constexpr std::string_view kSpeechLoadFailed = "Не удалось загрузить озвучивание.";
inline constexpr std::string_view kVoiceSettingsUnavailable =
    "Не удалось открыть настройки голоса.";
inline constexpr std::string_view kSpeechIncomplete =
    "Озвучивание не завершено. Текст ответа остаётся доступен.";
inline constexpr std::string_view kSpeechUnconfirmed = "Озвучивание завершилось без подтверждения.";
inline constexpr std::string_view kVoiceStopLostMicrophone =
    "Голосовая остановка потеряла микрофон. Повторите запрос.";

// True while the shared stop flag is clear: the keep-going test of the
// read-aloud and playback loops.
[[nodiscard]] inline bool keep_going_until_stopped(const std::atomic<bool>& stop) noexcept {
  return !stop.load(std::memory_order_acquire);
}

// What the backend, the read-aloud thread and the voice stop share about
// one reply's speech.
struct ReadAloudControl {
  PlaybackMonitor monitor;
  // Cuts the output off at once (the speakers' cutoff).
  std::shared_ptr<std::atomic<bool>> speaker_stop = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> stop_requested{false};
  std::atomic<bool> voice_stop_lost{false};  // the voice stop's listener failed
  std::atomic<bool> voice_stopped{false};    // a spoken stop command ended the speech
  std::atomic<bool> voice_stop_armed{false};

  // True while no stop was requested.
  [[nodiscard]] bool keep_going() const noexcept {
    return keep_going_until_stopped(stop_requested);
  }
 private:
  friend bool install_speech_stop_token(ReadAloudControl& slot, StopFlag token);
  friend void stop_playback(ReadAloudControl& control);
  std::mutex player_mutex_;
  StopFlag player_;  // guarded by player_mutex_
};

// Makes `token` the stop flag of the synthesis that runs now, in place of
// the one before, and answers true; when a stop was requested already,
// raises `token` at once, leaves the slot as it was and answers false.
bool install_speech_stop_token(ReadAloudControl& slot, StopFlag token);

// Stops the speech `control` governs: the stop is requested, the speakers
// fall silent, the monitor forgets, the current synthesis is cancelled.
void stop_playback(ReadAloudControl& control);

// How a read-aloud ended.
struct ReadAloudStatus {
  std::uint8_t status = 3;
  std::string line;  // for 3
  friend bool operator==(const ReadAloudStatus&, const ReadAloudStatus&) = default;
};

// The speech beside the voice stop: `speak` plays the reply on `output`.
// Answers whether the stop listener was armed with the speech's outcome, or
// the voice stop's failure line (the listener lost the microphone).
using SpeakOnce = std::function<SpeakOutcome()>;
struct VoiceStopOutcome {
  bool armed = false;
  SpeakOutcome speech;
};
using VoiceStop = std::function<std::expected<VoiceStopOutcome, std::string>(
    ReadAloudControl& control, DevicePlaybackPort& output, const SpeakOnce& speak)>;

// Where the read-aloud finds what it needs; the node fills it.
struct ReadAloudPorts {
  // The admitted speech bundle's folder, or the failure line
  // (kSpeechModelUnverified or kSpeechModelMissing).
  std::function<std::expected<std::filesystem::path, std::string>()> find_bundle;
  ResidentSpeechSlot* resident = nullptr;  // null: the process's
  std::optional<std::filesystem::path> data_dir;
  os::audio::AudioBackend* speakers = nullptr;
  // The playback port of a telephone call in progress; empty or null: none.
  std::function<std::shared_ptr<CallLegPlaybackPort>()> call_leg;
  VoiceStop voice_stop;  // empty: the speech is always plain
  SpeakTiming timing;
};

struct ReadAloudRequest {
  std::string text;
  bool voice_stop_allowed = true;
  // The user's voice design, set on the synthesiser before it speaks; none:
  // the voice's own.
  std::optional<contracts::voice::VoiceDesign> design;
};

class ReadAloudSession {
 public:
  struct Shared;
  ReadAloudSession(std::shared_ptr<ReadAloudControl> control, std::shared_ptr<Shared> shared,
                   std::thread thread);
  ReadAloudSession(ReadAloudSession&&) noexcept;
  ReadAloudSession& operator=(ReadAloudSession&&) = delete;
  // Stops the speech and lets the thread finish on its own (it still
  // releases the lease).
  ~ReadAloudSession();

  // None while the thread runs; afterwards its status, read once.
  [[nodiscard]] std::optional<ReadAloudStatus> poll();
  [[nodiscard]] const std::shared_ptr<ReadAloudControl>& control() const noexcept {
    return control_;
  }
  // Set once the synthesiser and the cache are ready.
  [[nodiscard]] bool started() const noexcept;

 private:
  std::shared_ptr<ReadAloudControl> control_;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// Starts the thread; `release_lease` is the audio lease the caller took,
// released by the thread when it ends (at once when no thread starts).
[[nodiscard]] std::expected<ReadAloudSession, std::error_code> start_read_aloud(
    ReadAloudRequest request, ReadAloudPorts ports, std::function<void()> release_lease);

}  // namespace kova::voice::host
