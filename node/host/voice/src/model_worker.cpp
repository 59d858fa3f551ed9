/*
 * Serves model requests one at a time until their channel closes. A request either installs one
 * kind of model, with progress and a final result as replies, or asks for the state of all kinds.
 * Install replies wait for room in the channel; the state rows are offered once without waiting.
 */
#include "kova/node_voice/model_worker.h"

#include <chrono>
#include <utility>


namespace kova::node_voice {
namespace {

constexpr auto kForever = std::chrono::steady_clock::time_point::max();

// Multiplies in floating point, since `received * 100` could overflow 64 bits, and cuts the
// fraction: 1 of 3 gives 33. An unknown total of 0 gives 0.
std::uint64_t percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return 0;
  return static_cast<std::uint64_t>(static_cast<long double>(received) * 100 /
                                    static_cast<long double>(total));
}

}  // namespace

const std::vector<std::string>& model_state_kinds() {
  static const std::vector<std::string> kinds{"wake-word", "streaming-asr", "vad", "tts", "brain"};
  return kinds;
}

void run_model_install_job(std::string_view kind, const ModelWorkerPorts& ports,
                           node_runtime::Sender<ModelReply>& replies) {
  const std::filesystem::path home = ports.home ? ports.home() : node_models::default_model_home();
  std::optional<std::uint64_t> last;
  const node_models::InstallProgress progress = [&](std::uint64_t received, std::uint64_t total) {
    const std::uint64_t now = percent(received, total);
    // One reply per change of the whole percent: with a total of 1000, reports at 500 and 505 both
    // give 50 and send once. `last` starts empty, so a first 0 is sent too.
    if (last == now) return;
    last = now;
    (void)replies.send_until(ModelProgress{std::string(kind), received, total}, kForever);
  };
  const auto installed = ports.install ? ports.install(kind, home, progress)
                                       : node_models::install_model(kind, home, progress);
  (void)replies.send_until(ModelInstalled{std::string(kind), installed.has_value()}, kForever);
}

void run_model_worker(node_runtime::Receiver<ModelRequest> requests,
                      node_runtime::Sender<ModelReply> replies, ModelWorkerPorts ports) {
  while (auto request = requests.recv_until(kForever)) {
    if (request->install) {
      run_model_install_job(*request->install, ports, replies);
      continue;
    }
    const std::string origin = ports.origin ? ports.origin() : node_models::resolve_origin();
    const auto& kinds = model_state_kinds();
    const auto checks = node_models::check_model_release(origin, kinds);
    const std::filesystem::path home =
        ports.home ? ports.home() : node_models::default_model_home();
    (void)replies.try_send(ModelStates{node_models::release_status_rows(checks, kinds, home)});
  }
}

}  // namespace kova::node_voice
