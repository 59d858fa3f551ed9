#include "kova/node_voice_backends/node_voice_backend.h"

#include <string>
#include <utility>

#include "kova/node_host/local_time.h"
#include "kova/node_voice/audio_lease.h"
#include "kova/node_voice/cloud_voice.h"
#include "kova/node_voice/listen_contour.h"
#include "kova/node_voice/local_voice.h"
#include "kova/node_voice_backends/scene_voice_backend.h"
#include "kova/voice/host/read_aloud.h"
#include "kova/voice/host/voice_settings.h"

namespace kova::node_host {
namespace {

using scene::voice::AudioLease;

struct ContourModels final : VoiceRuntimeStarter::Models {
  explicit ContourModels(node_voice::ListenConfig resolved) : config(std::move(resolved)) {}
  node_voice::ListenConfig config;
};

class ContourRuntimes final : public VoiceRuntimeStarter {
 public:
  explicit ContourRuntimes(NodeVoiceParts parts) : parts_(std::move(parts)) {}

  std::unique_ptr<Models> resolve_models() override {
    std::optional<node_voice::ListenConfig> config =
        parts_.models ? parts_.models() : node_voice::resolve_listen_config(std::nullopt);
    if (!config) return nullptr;
    return std::make_unique<ContourModels>(std::move(*config));
  }

  std::optional<RunningVoiceRuntime> start(const Models& models, bool command_mode,
                                           const SharedFlag& cancel) override {
    node_voice::RuntimeStart start;
    start.command_mode = command_mode;
    start.end_after_utterance = !command_mode;
    start.checks.stop = cancel;
    start.checks.microphone_granted = node_voice::microphone_granted_by(parts_.permissions);
    node_voice::ListenSlot& slot = parts_.slot ? *parts_.slot : node_voice::LISTEN_RUNTIME();
    auto handle = node_voice::start_voice_runtime(
        slot, static_cast<const ContourModels&>(models).config, std::move(start));
    if (!handle) return std::nullopt;
    node_runtime::Receiver<voice::ListeningEvent> events = std::move(handle->events);
    // Stopping gives the contour back; so does the last copy's end.
    std::shared_ptr<node_voice::VoiceRuntimeHandle> run(
        new node_voice::VoiceRuntimeHandle(std::move(*handle)),
        [](node_voice::VoiceRuntimeHandle* gone) {
          gone->stop();
          delete gone;
        });
    return RunningVoiceRuntime{.events = std::move(events), .stop = [run] { run->stop(); }};
  }

 private:
  NodeVoiceParts parts_;
};

class LocalReadAloud final : public ReadAloud {
 public:
  explicit LocalReadAloud(voice::host::ReadAloudSession session) : session_(std::move(session)) {}
  std::optional<Status> poll() override { return session_.poll(); }
  voice::host::ReadAloudControl& control() override { return *session_.control(); }
  void abandon() override { voice::host::stop_playback(*session_.control()); }

 private:
  voice::host::ReadAloudSession session_;
};

class NodeCloudSpeech final : public CloudSpeech {
 public:
  explicit NodeCloudSpeech(node_voice::cloud_voice::CloudSpeechSession session)
      : session_(std::move(session)) {}
  std::optional<std::uint8_t> poll() override { return session_.poll(); }
  voice::PlaybackMonitor monitor() override { return session_.monitor(); }
  void stop() override { session_.stop(); }

 private:
  node_voice::cloud_voice::CloudSpeechSession session_;
};

}  // namespace

voice::host::ReadAloudRequest read_aloud_request(const voice::host::VoiceSettingsStore& voices,
                                                 std::string text) {
  return voice::host::ReadAloudRequest{
      .text = std::move(text), .voice_stop_allowed = true, .design = voices.current().design};
}

std::unique_ptr<ReadAloud> start_local_read_aloud(voice::host::ReadAloudPorts ports,
                                                  voice::host::ReadAloudRequest request) {
  auto lease = AudioLease::acquire();
  if (!lease) return nullptr;
  auto held = std::make_shared<AudioLease>(std::move(*lease));
  auto session = voice::host::start_read_aloud(std::move(request), std::move(ports),
                                               [held] { held->release(); });
  if (!session) return nullptr;
  return std::make_unique<LocalReadAloud>(std::move(*session));
}

std::shared_ptr<VoiceRuntimeStarter> contour_runtimes(NodeVoiceParts parts) {
  return std::make_shared<ContourRuntimes>(std::move(parts));
}

std::unique_ptr<VoiceBackend> node_voice_backend(std::filesystem::path data_dir,
                                                 NodeVoiceParts parts) {
  if (!parts.permissions) {
    parts.permissions = os::linux_permission_probe(os::ProbeSources::from_environment());
  }
  SceneVoicePorts ports;
  ports.data_dir = data_dir;
  ports.listening = {
      .permissions = parts.permissions, .runtimes = contour_runtimes(parts), .diag_dir = data_dir};
  ports.cloud_access_token = [](const std::filesystem::path& dir) {
    return node_voice::cloud_voice::cloud_voice_access_token(dir);
  };
  ports.start_cloud_speech = [](std::string text, std::string token, wire::Persona persona,
                                std::uint8_t tone) -> std::unique_ptr<CloudSpeech> {
    auto session = node_voice::cloud_voice::start_cloud_speech(
        std::move(text), std::move(token), static_cast<std::uint8_t>(persona), tone, {});
    if (!session) return nullptr;
    return std::make_unique<NodeCloudSpeech>(std::move(*session));
  };
  // The node's own instance over "voice.json", loaded as it opens.
  const std::shared_ptr<const voice::host::VoiceSettingsStore> voices(
      new voice::host::VoiceSettingsStore(voice::host::VoiceSettingsStore::load(data_dir)));
  ports.start_read_aloud = [data_dir, voices, start = std::move(parts.read_aloud),
                            speakers = parts.speakers, slot = parts.slot,
                            permissions = parts.permissions](std::string text) {
    voice::host::ReadAloudRequest request = read_aloud_request(*voices, std::move(text));
    if (start) return start(std::move(request));
    return start_local_read_aloud(
        node_voice::local_read_aloud_ports(data_dir, speakers, slot,
                                           node_voice::microphone_granted_by(permissions)),
        std::move(request));
  };
  ports.clock = [] { return local_now(); };
  return scene_voice_backend(std::move(ports));
}

}  // namespace kova::node_host
