#include "kova/node_voice_backends/install.h"

#include <utility>

#include "kova/node_host/voice_slot.h"
#include "kova/node_voice_backends/node_voice_backend.h"

namespace kova::node_voice_backends {

bool install() noexcept {
  return node_host::voice_backends::register_make([](std::filesystem::path data_dir) {
    return node_host::node_voice_backend(std::move(data_dir));
  });
}

}  // namespace kova::node_voice_backends
