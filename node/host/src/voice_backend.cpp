/*
 * Provides a voice backend that does nothing, so callers can hold a VoiceBackend without testing
 * for a missing one.
 */
#include "kova/node_host/voice_backend.h"

#include "kova/node_host/legacy_node.h"

namespace kova::node_host {
namespace {

class AbsentVoiceBackend final : public VoiceBackend {
 public:
  PollOutcome poll() override { return Nothing{}; }
  std::optional<std::string> speak(std::string_view /*text*/) override { return std::nullopt; }
  // Answers with kNotHereLine where speak answers with nothing, so a request to listen gets a
  // reason while a request to speak passes silently.
  std::optional<std::string> listen() override { return std::string(kNotHereLine); }
  void set_tone(std::uint8_t /*tone*/) override {}
  bool end_turn() override { return false; }
  bool stop_speaking() override { return false; }
  bool active() override { return false; }
  bool needs_polling() override { return false; }
  daemon::VoiceFrame frame() override { return {}; }
  std::string heard_text() override { return {}; }
};

}  // namespace

std::unique_ptr<VoiceBackend> absent_voice_backend() {
  return std::make_unique<AbsentVoiceBackend>();
}

}  // namespace kova::node_host
