// Starting the node's listening work: the talk scene's listening session
// (thread "kova-scene-voice"), the preparation of the listening contour
// that every listener shares and the start of the microphone check (its
// thread body is node_voice's run_microphone_check).
//
//   ListeningPorts ports{.permissions = probe, .runtimes = starter};
//   auto session = open_listening_session(ports);     // takes the audio lease
//   ... later, once session->finished is set:
//   session->thread.join();
//   std::optional<ListenOutcome> outcome = session->outcome.try_recv();
//
// The runtime itself (the resident contour and its capture thread) comes
// through VoiceRuntimeStarter; this module only checks the permission,
// asks for the models, starts it and reads its events.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <variant>

#include "kova/core/command.h"
#include "kova/node_runtime/channel.h"
#include "kova/node_runtime/diag_event.h"
#include "kova/node_voice/microphone_check.h"
#include "kova/os/permissions.h"
#include "kova/voice/listening_runtime.h"

namespace kova::node_host {

inline constexpr std::string_view kListenCancelledLine = "Голосовой ввод отменён.";
inline constexpr std::string_view kNoMicrophonePermissionLine =
    "Нет разрешения на микрофон. Текстовый ввод остаётся доступен.";
inline constexpr std::string_view kNoListenModelsLine = "Модели распознавания не найдены.";
inline constexpr std::string_view kPermissionChangedLine =
    "Разрешение на микрофон изменилось во время подготовки.";
inline constexpr std::string_view kRecognitionStartLine = "Не удалось запустить распознавание.";
inline constexpr std::string_view kPlanWithoutTextLine = "План без распознанного запроса отклонён.";
inline constexpr std::string_view kUtteranceTooLongLine =
    "Реплика слишком длинная. Разделите запрос или введите его текстом.";
inline constexpr std::string_view kMicrophoneUnavailableLine =
    "Микрофон или распознавание недоступны.";

using SharedFlag = std::shared_ptr<std::atomic<bool>>;
[[nodiscard]] inline SharedFlag make_flag() {
  return std::make_shared<std::atomic<bool>>(false);
}

// A listening runtime running on its own thread.
struct RunningVoiceRuntime {
  // The runtime's events in order; closed once the runtime has ended.
  node_runtime::Receiver<voice::ListeningEvent> events;
  // Signals the runtime to stop and waits for its thread.
  std::function<void()> stop;
};

// Where listeners get the listening models and their runtime from.
class VoiceRuntimeStarter {
 public:
  // The resolved models, as the starter knows them.
  struct Models {
    virtual ~Models() = default;
  };
  virtual ~VoiceRuntimeStarter() = default;
  // The listening models to use now; none when there are none.
  [[nodiscard]] virtual std::unique_ptr<Models> resolve_models() = 0;
  // Starts a runtime on `models`; its keyword spotter listens for commands
  // when `command_mode` is set; it ends once `cancel` is raised. None when
  // it could not start.
  [[nodiscard]] virtual std::optional<RunningVoiceRuntime> start(const Models& models,
                                                                 bool command_mode,
                                                                 const SharedFlag& cancel) = 0;
};

struct ListeningPorts {
  std::shared_ptr<os::PermissionProbe> permissions;
  std::shared_ptr<VoiceRuntimeStarter> runtimes;
  // The data folder whose diagnostics log takes the turns' "voice.intake"
  // records; none are written when it is empty.
  std::filesystem::path diag_dir{};
};

// The "voice.intake" record of a runtime's statistics with the turn's own
// counts: utterance ends, those whose result was lost, final texts and the
// events the turn did not use.
struct TurnCounts {
  std::uint64_t endpoints = 0;
  std::uint64_t failed = 0;
  std::uint64_t transcripts = 0;
  std::uint64_t ignored = 0;
};
[[nodiscard]] node_runtime::diag::VoiceIntake voice_intake(const voice::ListeningSnapshot& snapshot,
                                                           const TurnCounts& turn);

// How long a turn waits between two "voice.intake" records.
inline constexpr std::chrono::seconds kVoiceIntakeSpacing{2};

// What one listening session ends with.
struct ListenOutcome {
  struct Transcript {
    std::string text;
    core::PlannedCommand plan;
  };
  struct Nothing {};
  struct Failed {
    std::string line;
  };
  std::variant<Transcript, Nothing, Failed> v;
};

// The three flags a listening session shares with its owner: `cancel` is
// the owner's, `listening` and `unclear` the session thread's.
struct ListenFlags {
  SharedFlag cancel = make_flag();
  SharedFlag listening = make_flag();
  SharedFlag unclear = make_flag();
};

struct ListeningSession {
  node_runtime::Receiver<ListenOutcome> outcome;  // at most one outcome
  ListenFlags flags;
  std::thread thread;
  SharedFlag finished;  // set as the thread's last step, so joining never waits
};

// Prepares the listening contour: the permission (asked for when not yet
// determined), the models, the permission again, then the runtime. Each
// failure is its fixed line. What a listener's runtime needs beyond the
// plain start (the meeting's: every utterance, no end after one) travels in
// its own VoiceRuntimeStarter, so every listener takes these same steps.
[[nodiscard]] std::expected<RunningVoiceRuntime, std::string_view> start_listening(
    const ListeningPorts& ports, const SharedFlag& cancel, bool command_mode);

// The listening loop of a talk-scene session: prepares the contour, then
// reads its events in 50 ms waits until `cancel` or an outcome; publishes
// hearing, level, pausing and the heard text on the audio lease, and writes
// the runtime's statistics as "voice.intake" when they changed, at most
// once every kVoiceIntakeSpacing. Stops the runtime before it returns.
[[nodiscard]] ListenOutcome run_listening_loop(const ListeningPorts& ports,
                                               const ListenFlags& flags);

// Takes the audio lease and starts "kova-scene-voice"; the thread releases
// the lease when it ends. Fails with the lease's error when it is held.
[[nodiscard]] std::expected<ListeningSession, std::error_code> open_listening_session(
    ListeningPorts ports);

// A running microphone check: `shared` holds its cancel flag and state byte
// (their meaning in kova/node_voice/microphone_check.h).
struct MicrophoneCheck {
  std::shared_ptr<node_voice::MicrophoneCheckShared> shared;
  std::thread thread;
  SharedFlag finished;  // set after the lease is released, so joining never waits
};

// Takes the audio lease (its error is returned as is) and starts
// "kova-microphone-check" over the plain listening start; the thread
// publishes the hearing byte on the lease (unless `timing` routes it
// elsewhere) and releases the lease at its end.
[[nodiscard]] std::expected<MicrophoneCheck, std::error_code> start_microphone_check(
    ListeningPorts ports, node_voice::MicrophoneCheckTiming timing = {});

}  // namespace kova::node_host
