// The talk scene's voice backend of this node: scene_voice_backend over the
// real ports. Listening runs on the process's resident contour (the
// listening models of resolve_listen_config), the local voice is the
// read-aloud over the resident synthesiser with its voice stop, and the
// cloud voice speaks when it has an access token.
//
//   options.voice = node_voice_backend(data_dir);
//
// The backend loads the voice settings ("voice.json") once, when it is made
// as the node opens, and every reply read aloud takes the design that this
// instance holds then. A design changed through another instance (the
// settings worker's) is spoken once the node opens again and loads it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kova/node_host/voice_backend.h"
#include "kova/node_voice_backends/listening_start.h"
#include "kova/os/permissions.h"

namespace kova::os::audio {
class AudioBackend;
}  // namespace kova::os::audio

namespace kova::node_voice {
class ListenSlot;
struct ListenConfig;
}  // namespace kova::node_voice

namespace kova::voice::host {
struct ReadAloudPorts;
struct ReadAloudRequest;
class VoiceSettingsStore;
}  // namespace kova::voice::host

namespace kova::node_host {

class ReadAloud;

struct NodeVoiceParts {
  // The microphone's permission; null: the probe of this computer, with the
  // device list KOVA_SOUND_DEVICES names when set.
  std::shared_ptr<os::PermissionProbe> permissions = nullptr;
  // The contour's slot; null: the process's.
  node_voice::ListenSlot* slot = nullptr;
  // The listening models; empty: resolve_listen_config with no resource root.
  std::function<std::optional<node_voice::ListenConfig>()> models = {};
  // The local voice's speakers; null: this computer's.
  os::audio::AudioBackend* speakers = nullptr;
  // Starts reading a reply aloud; empty: start_local_read_aloud over the
  // node's ports. Tests see here what each reply was to be spoken with.
  std::function<std::unique_ptr<ReadAloud>(voice::host::ReadAloudRequest request)> read_aloud = {};
};

// The runtime starter over `slot`'s contour: a spoken request listens for
// one utterance; command mode spots the stop commands only. The runtime's
// thread checks the microphone through `permissions` and ends once
// `cancel` is raised.
[[nodiscard]] std::shared_ptr<VoiceRuntimeStarter> contour_runtimes(NodeVoiceParts parts);

// The request of a reply read aloud: `text` in the design `voices` holds
// now, with the voice stop allowed.
[[nodiscard]] voice::host::ReadAloudRequest read_aloud_request(
    const voice::host::VoiceSettingsStore& voices, std::string text);

// The local voice reading `request` aloud over `ports` (the node's are
// node_voice::local_read_aloud_ports), under the audio lease; null when the
// lease is held or the thread could not start.
[[nodiscard]] std::unique_ptr<ReadAloud> start_local_read_aloud(
    voice::host::ReadAloudPorts ports, voice::host::ReadAloudRequest request);

[[nodiscard]] std::unique_ptr<VoiceBackend> node_voice_backend(std::filesystem::path data_dir,
                                                               NodeVoiceParts parts = {});

}  // namespace kova::node_host
