// How the daemon's node gets its voice: the voice backends
// (kova/node_voice_backends/install.h) register their maker once, at
// composition, before a node opens. A node opened without it stops the
// process; one assembled from parts without a voice runs with the absent
// backend (voice_backend.h).
#pragma once

#include <filesystem>
#include <memory>

#include "kova/node_host/voice_backend.h"

namespace kova::node_host::voice_backends {

// The node's voice over the data folder.
using Make = std::unique_ptr<VoiceBackend> (*)(std::filesystem::path data_dir);
// False when `make` is none or one was registered before.
bool register_make(Make make) noexcept;
// The registered maker; none before a registration.
[[nodiscard]] Make registered_make() noexcept;

}  // namespace kova::node_host::voice_backends
