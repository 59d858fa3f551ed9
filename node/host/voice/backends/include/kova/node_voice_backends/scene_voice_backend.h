// The talk scene's voice backend: at most one listening session and at
// most one reply being spoken (by the cloud voice or read aloud locally),
// polled by the node on the daemon's main thread. No operation blocks:
// sessions talk back through channels of one value and atomic flags, a
// thread is joined only once it has been seen finished, and a dropped
// session is stopped through its flags and detached.
//
//   auto voice = scene_voice_backend(std::move(ports));
//   voice->listen();                  // opens the microphone
//   ... each pump pass:
//   VoiceBackend::PollOutcome heard = voice->poll();
//   daemon::VoiceFrame frame = voice->frame();
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kova/core/spoken_time.h"
#include "kova/node_host/voice_backend.h"
#include "kova/node_runtime/channel.h"
#include "kova/node_voice_backends/listening_start.h"
#include "kova/voice/host/read_aloud.h"
#include "kova/wire/request.h"

namespace kova::node_host {

inline constexpr std::string_view kListenStartLine = "Не удалось запустить голосовой ввод.";
inline constexpr std::string_view kListenNoResultLine = "Голосовой ввод завершился без результата.";
inline constexpr std::string_view kReadAloudStartLine =
    "Не удалось начать озвучивание. Текст ответа сохранён на экране.";

// A reply spoken by the cloud voice on its own thread.
class CloudSpeech {
 public:
  virtual ~CloudSpeech() = default;
  // None while it runs; then 0 played to the end, 1 stopped or failed
  // after some audio, 2 failed before any audio.
  [[nodiscard]] virtual std::optional<std::uint8_t> poll() = 0;
  // The rendered output's record (a handle on it).
  [[nodiscard]] virtual voice::PlaybackMonitor monitor() = 0;
  // No further piece is asked for and the speakers fall silent; the thread
  // ends on its own.
  virtual void stop() = 0;
};

// A reply read aloud by the local voice.
class ReadAloud {
 public:
  // 0, 1 spoken to the end; 2 stopped; 3 failed with its line.
  using Status = voice::host::ReadAloudStatus;
  virtual ~ReadAloud() = default;
  // None while it runs.
  [[nodiscard]] virtual std::optional<Status> poll() = 0;
  [[nodiscard]] virtual voice::host::ReadAloudControl& control() = 0;
  // Stops the speech (stop_playback on the control) and lets the thread end
  // on its own.
  virtual void abandon() = 0;
};

struct SceneVoicePorts {
  std::filesystem::path data_dir;
  ListeningPorts listening;
  // The cloud voice's access token; none without one.
  std::function<std::optional<std::string>(const std::filesystem::path& data_dir)>
      cloud_access_token;
  // Starts the cloud voice on a reply; none when it could not start.
  std::function<std::unique_ptr<CloudSpeech>(std::string text, std::string token,
                                             wire::Persona persona, std::uint8_t tone)>
      start_cloud_speech;
  // Starts reading a reply aloud; none when it could not start (the audio
  // lease is held, for one).
  std::function<std::unique_ptr<ReadAloud>(std::string text)> start_read_aloud;
  std::function<core::LocalNow()> clock;
};

[[nodiscard]] std::unique_ptr<VoiceBackend> scene_voice_backend(SceneVoicePorts ports);

}  // namespace kova::node_host
