#include "kova/node_voice_backends/scene_voice_backend.h"

#include <utility>
#include <variant>

#include "kova/core/wake_word.h"
#include "kova/intake/understand.h"
#include "kova/node_voice/audio_lease.h"
#include "kova/node_voice/voice_choice.h"
#include "speech_text.h"

namespace kova::node_host {
namespace {

using scene::voice::AudioLease;

// What is spoken now.
namespace speaking_state {
struct Idle {};
struct Cloud {
  std::unique_ptr<CloudSpeech> speech;
  std::string text;  // kept so that the local voice can take over
};
struct ReadAloud {
  std::unique_ptr<node_host::ReadAloud> session;
};
}  // namespace speaking_state
using SpeakingState =
    std::variant<speaking_state::Idle, speaking_state::Cloud, speaking_state::ReadAloud>;

// The viseme a monitor shows now: class 0 is silence, class n is viseme n - 1.
std::optional<std::uint8_t> viseme_of(const voice::PlaybackMonitor& monitor) {
  const std::optional<voice::LipSyncSnapshot> snapshot = monitor.snapshot();
  if (!snapshot || snapshot->viseme == 0 || snapshot->viseme > 13) return std::nullopt;
  return static_cast<std::uint8_t>(snapshot->viseme - 1);
}

class SceneVoiceBackend final : public VoiceBackend {
 public:
  explicit SceneVoiceBackend(SceneVoicePorts ports) : ports_(std::move(ports)) {}
  ~SceneVoiceBackend() override {
    drop_listening();
    drop_speaking();
    drop_check();
  }

  PollOutcome poll() override {
    if (std::optional<PollOutcome> spoken = poll_speaking()) return std::move(*spoken);
    return poll_listening();
  }

  daemon::VoiceFrame frame() override {
    daemon::VoiceFrame frame;
    frame.listening = listening_now();
    if (frame.listening && AudioLease::held()) {
      frame.hearing = AudioLease::hearing();
      frame.level = AudioLease::level();
      frame.pausing = AudioLease::pausing();
    }
    frame.unclear = frame.listening && listening_->flags.unclear->load();
    frame.viseme = std::visit(
        [](const auto& state) -> std::optional<std::uint8_t> {
          using T = std::decay_t<decltype(state)>;
          if constexpr (std::is_same_v<T, speaking_state::Cloud>) {
            return viseme_of(state.speech->monitor());
          } else if constexpr (std::is_same_v<T, speaking_state::ReadAloud>) {
            voice::host::ReadAloudControl& control = state.session->control();
            if (control.stop_requested.load()) return std::nullopt;
            return viseme_of(control.monitor);
          } else {
            return std::nullopt;
          }
        },
        speaking_);
    return frame;
  }

  std::string heard_text() override {
    return listening_now() ? AudioLease::heard_text() : std::string();
  }

  std::optional<std::string> speak_asked(std::string_view text) override {
    std::optional<std::string> error = speak(text);
    asked_ = true;
    return error;
  }

  std::optional<std::string> speak(std::string_view text) override {
    asked_ = false;
    std::optional<std::string> prepared = prepare_speech_text(text);
    if (!prepared) return std::nullopt;
    const wire::VoiceChoice choice = load_cloud_voice_settings(ports_.data_dir);
    if (choice.cloud && ports_.cloud_access_token && ports_.start_cloud_speech) {
      if (std::optional<std::string> token = ports_.cloud_access_token(ports_.data_dir)) {
        if (std::unique_ptr<CloudSpeech> cloud =
                ports_.start_cloud_speech(*prepared, std::move(*token), choice.persona, tone_)) {
          drop_speaking();
          speaking_ =
              speaking_state::Cloud{.speech = std::move(cloud), .text = std::move(*prepared)};
          return std::nullopt;
        }
      }
    }
    return read_aloud(std::move(*prepared));
  }

  std::optional<std::string> listen() override {
    drop_speaking();
    if (listening_) return std::nullopt;
    auto session = open_listening_session(ports_.listening);
    if (!session) return std::string(kListenStartLine);
    listening_ = std::move(*session);
    return std::nullopt;
  }

  void set_tone(std::uint8_t tone) override { tone_ = tone; }

  bool end_turn() override {
    const bool running = active();
    drop_listening();
    drop_speaking();
    return running;
  }

  bool stop_speaking() override {
    const bool speaking = !std::holds_alternative<speaking_state::Idle>(speaking_);
    drop_speaking();
    return speaking;
  }

  bool active() override {
    return listening_.has_value() || !std::holds_alternative<speaking_state::Idle>(speaking_);
  }

  bool needs_polling() override { return active() || check_.has_value(); }

  bool start_microphone_check() override {
    // The check under way holds the audio lease the new one takes.
    stop_microphone_check();
    auto check = node_host::start_microphone_check(ports_.listening);
    if (!check) return false;
    check_ = std::move(*check);
    return true;
  }

  void stop_microphone_check() override {
    if (!check_) return;
    check_->shared->cancel->store(true);
    if (check_->thread.joinable()) check_->thread.join();
    check_.reset();
  }

  std::optional<CheckProgress> microphone_check() override {
    if (!check_) return std::nullopt;
    // The finished flag is set after the last state, so a finished check
    // reads its final state.
    const bool finished = check_->finished->load();
    const CheckProgress progress{.state = check_->shared->state.load(), .finished = finished};
    if (finished) {
      if (check_->thread.joinable()) check_->thread.join();
      check_.reset();
    }
    return progress;
  }

 private:
  bool listening_now() const {
    return listening_ && listening_->flags.listening->load() && !listening_->flags.cancel->load();
  }

  // The local read-aloud of `text`, replacing whatever was spoken once it
  // has started. A read-aloud that is still running keeps the audio lease,
  // so a second one cannot start and the first goes on.
  std::optional<std::string> read_aloud(std::string text) {
    std::unique_ptr<ReadAloud> session =
        ports_.start_read_aloud ? ports_.start_read_aloud(std::move(text)) : nullptr;
    if (!session) return std::string(kReadAloudStartLine);
    drop_speaking();
    speaking_ = speaking_state::ReadAloud{std::move(session)};
    return std::nullopt;
  }

  // The speaking state's outcome when it ends the pass early.
  std::optional<PollOutcome> poll_speaking() {
    if (auto* local = std::get_if<speaking_state::ReadAloud>(&speaking_)) {
      std::optional<ReadAloud::Status> status = local->session->poll();
      if (!status) return std::nullopt;
      speaking_ = speaking_state::Idle{};
      if (status->status == 2) return PollOutcome{Stopped{}};
      // Without an admitted voice model nothing could be spoken: a reply
      // keeps its screen, and the voice screen says the model is missing;
      // a line the user asked to hear again says why it is not heard.
      const bool asked = std::exchange(asked_, false);
      if (status->status == 3 && (asked || (status->line != voice::host::kSpeechModelMissing &&
                                            status->line != voice::host::kSpeechModelUnverified))) {
        return PollOutcome{Failed{std::move(status->line)}};
      }
      return std::nullopt;
    }
    if (auto* cloud = std::get_if<speaking_state::Cloud>(&speaking_)) {
      std::optional<std::uint8_t> status = cloud->speech->poll();
      if (!status) return std::nullopt;
      if (*status == 0) {
        drop_speaking();
      } else if (*status == 1) {
        drop_speaking();
        return PollOutcome{Stopped{}};
      } else {
        std::string text = cloud->text;
        drop_speaking();
        if (read_aloud(std::move(text))) {
          return PollOutcome{Failed{std::string(kReadAloudStartLine)}};
        }
      }
    }
    return std::nullopt;
  }

  PollOutcome poll_listening() {
    if (!listening_ || !listening_->finished->load()) return Nothing{};
    ListeningSession session = std::move(*listening_);
    listening_.reset();
    if (session.thread.joinable()) session.thread.join();
    if (session.flags.cancel->load()) return Nothing{};
    std::optional<ListenOutcome> outcome = session.outcome.try_recv();
    if (!outcome) return Failed{std::string(kListenNoResultLine)};
    return std::visit(
        [this](auto& result) -> PollOutcome {
          using T = std::decay_t<decltype(result)>;
          if constexpr (std::is_same_v<T, ListenOutcome::Transcript>) {
            if (core::is_stop_command(result.text)) {
              return Heard{.text = std::move(result.text),
                           .understood = intake::Understood{intake::Understood::Stop{}}};
            }
            intake::Understood understood =
                intake::from_words_and_draft(result.text, std::move(result.plan), ports_.clock());
            return Heard{.text = std::move(result.text), .understood = std::move(understood)};
          } else if constexpr (std::is_same_v<T, ListenOutcome::Failed>) {
            return Failed{std::move(result.line)};
          } else {
            return Nothing{};
          }
        },
        outcome->v);
  }

  void drop_listening() {
    if (!listening_) return;
    listening_->flags.cancel->store(true);
    if (listening_->thread.joinable()) listening_->thread.detach();
    listening_.reset();
  }

  void drop_speaking() {
    if (auto* cloud = std::get_if<speaking_state::Cloud>(&speaking_)) {
      cloud->speech->stop();
      cloud->speech->monitor().clear();
    } else if (auto* local = std::get_if<speaking_state::ReadAloud>(&speaking_)) {
      local->session->abandon();
    }
    speaking_ = speaking_state::Idle{};
  }

  // A check still running is cancelled and left to end on its own; its
  // thread releases the audio lease.
  void drop_check() {
    if (!check_) return;
    check_->shared->cancel->store(true);
    if (check_->thread.joinable()) check_->thread.detach();
    check_.reset();
  }

  SceneVoicePorts ports_;
  std::optional<ListeningSession> listening_;
  std::optional<MicrophoneCheck> check_;
  SpeakingState speaking_;
  bool asked_ = false;  // the line spoken now was asked for again
  std::uint8_t tone_ = 0;
};

}  // namespace

std::unique_ptr<VoiceBackend> scene_voice_backend(SceneVoicePorts ports) {
  return std::make_unique<SceneVoiceBackend>(std::move(ports));
}

}  // namespace kova::node_host
