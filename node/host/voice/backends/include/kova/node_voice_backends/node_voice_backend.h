// The talk scene's voice backend of this node: scene_voice_backend over the
// real ports. Listening runs on the process's resident contour (the
// listening models of resolve_listen_config), the local voice is the
// read-aloud over the resident synthesiser with its voice stop, and the
// cloud voice speaks when it has an access token.
//
//   options.voice = node_voice_backend(data_dir);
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
}  // namespace kova::voice::host

namespace kova::node_host {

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
};

// The runtime starter over `slot`'s contour: a spoken request listens for
// one utterance; command mode spots the stop commands only. The runtime's
// thread checks the microphone through `permissions` and ends once
// `cancel` is raised.
[[nodiscard]] std::shared_ptr<VoiceRuntimeStarter> contour_runtimes(NodeVoiceParts parts);

class ReadAloud;

// The local voice reading `text` aloud over `ports` (the node's are
// node_voice::local_read_aloud_ports) in the user's voice design kept in
// `data_dir`, under the audio lease; null when the lease is held or the
// thread could not start.
[[nodiscard]] std::unique_ptr<ReadAloud> start_local_read_aloud(
    const std::filesystem::path& data_dir, voice::host::ReadAloudPorts ports, std::string text);

[[nodiscard]] std::unique_ptr<VoiceBackend> node_voice_backend(std::filesystem::path data_dir,
                                                               NodeVoiceParts parts = {});

}  // namespace kova::node_host
