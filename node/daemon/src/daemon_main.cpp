#include <csignal>
#include <filesystem>
#include <memory>
#include <utility>
#include <variant>

#include "kova/daemon/daemon.h"
#include "kova/daemon/daemon_state.h"
#include "kova/daemon/rendezvous.h"
#include "kova/os/data_dir.h"
#include "server.h"

namespace kova::daemon {
namespace {

int status(ExitStatus value) {
  return static_cast<int>(value);
}

}  // namespace

int daemon_main(const NodeProgram& program, const DaemonSettings& settings) {
  std::signal(SIGPIPE, SIG_IGN);

  // Before any thread: the door must name its socket by an absolute path,
  // and every later reader of the folder must find the same one.
  if (!os::anchor_desktop_data_dir()) return status(ExitStatus::NotOpened);
  const auto data_dir = os::desktop_data_dir();
  if (!data_dir) return status(ExitStatus::NotOpened);

  NodeOpening opening = program.open ? program.open() : NodeOpening(OpenFailed{});
  if (std::holds_alternative<HandedOver>(opening)) return status(ExitStatus::HandedOver);
  auto* opened = std::get_if<std::unique_ptr<Node>>(&opening);
  if (opened == nullptr || !*opened) return status(ExitStatus::NotOpened);
  std::unique_ptr<Node> node = std::move(*opened);

  std::unique_ptr<RelayThread> relay;
  if (program.start_relay) relay = program.start_relay(*node, *data_dir);

  const Rendezvous door = prepare_door(*data_dir);
  auto state = std::make_unique<DaemonState>();
  state->node = std::move(node);
  state->node_id = door.node;
  state->token = door.token;
  state->frame_deadline = settings.frame_deadline;

  // The event loop and every task on it are gone when serve returns.
  const auto served = internal::serve(*state, door);

  remove_door(door);
  state.reset();  // releases the node and joins its threads
  if (relay) {
    relay->stop_and_join();
    relay.reset();
  }
  if (program.shutdown_final_asr) program.shutdown_final_asr();
  if (program.shutdown_resident_speech) program.shutdown_resident_speech();
  return status(served ? ExitStatus::Stopped : ExitStatus::Failed);
}

}  // namespace kova::daemon
