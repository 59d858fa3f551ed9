#include <malloc.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "kova/daemon/daemon.h"
#include "kova/daemon/daemon_state.h"
#include "kova/daemon/rendezvous.h"
#include "kova/os/data_dir.h"
#include "server.h"

namespace kova::daemon {
namespace {

// The size from which the allocator maps a block on its own.
constexpr int kDaemonMappedBlock = 1 << 20;
// The free memory a heap keeps at its top before it is handed back.
constexpr int kDaemonKeptTop = 512 << 10;

int status(ExitStatus value) {
  return static_cast<int>(value);
}

// The line on standard error and the status of a start whose node did not
// open.
int not_opened(const OpenFailed& failed, const std::filesystem::path& data_dir) {
  const std::string folder = data_dir.string();
  std::string line;
  ExitStatus exit = ExitStatus::NotOpened;
  switch (failed.problem) {
    case StartProblem::ReadOnlyDataFolder:
      line = "kovad: the data folder " + folder + " takes no writes (read-only); not started";
      exit = ExitStatus::ReadOnlyDataFolder;
      break;
    case StartProblem::DiskFull:
      line = "kovad: no space is left on the disk of the data folder " + folder + "; not started";
      exit = ExitStatus::DiskFull;
      break;
    case StartProblem::StoreRefused:
      line = "kovad: the store in " + folder + " failed its start-up checks; not started";
      exit = ExitStatus::StoreRefused;
      break;
    case StartProblem::ReadOnlyStore:
      line = "kovad: the store's files in " + folder + " take no writes (read-only); not started";
      exit = ExitStatus::ReadOnlyStore;
      break;
    case StartProblem::NewerStore:
      line = "kovad: the store in " + folder + " was made by a newer version of Kova; not started";
      exit = ExitStatus::NewerStore;
      break;
    case StartProblem::Other:
      line = "kovad: the assistant could not be started on the data folder " + folder;
      break;
  }
  line += '\n';
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  return status(exit);
}

}  // namespace

int daemon_main(const NodeProgram& program, const DaemonSettings& settings) {
  std::signal(SIGPIPE, SIG_IGN);
  // A block of a megabyte or more (a frame of several, say) is mapped on
  // its own and goes back to the system when it is freed. Left to itself
  // the allocator raises this bound after the first such block is freed,
  // and every later one stays in the heap, resident, for good.
  (void)::mallopt(M_MMAP_THRESHOLD, kDaemonMappedBlock);
  // SQLite tests a value against a list of several (the store's checks of
  // the form "state IN (...)") through a scratch b-tree it builds for each
  // statement, with a page cache of about 90 KB freed at the statement's
  // end. Under the allocator's own bound of 128 KB that freed top of the
  // heap went back to the system and was faulted in again by the next
  // statement, several times per journal step; half a megabyte kept at
  // each heap's top ends that churn.
  (void)::mallopt(M_TRIM_THRESHOLD, kDaemonKeptTop);

  // Before any thread: the door must name its socket by an absolute path,
  // and every later reader of the folder must find the same one.
  constexpr std::string_view kNoFolder =
      "kovad: no data folder (set KOVA_DESKTOP_DATA_DIR, XDG_DATA_HOME or HOME)\n";
  if (!os::anchor_desktop_data_dir()) {
    (void)!::write(STDERR_FILENO, kNoFolder.data(), kNoFolder.size());
    return status(ExitStatus::NotOpened);
  }
  const auto data_dir = os::desktop_data_dir();
  if (!data_dir) {
    (void)!::write(STDERR_FILENO, kNoFolder.data(), kNoFolder.size());
    return status(ExitStatus::NotOpened);
  }

  NodeOpening opening = program.open ? program.open() : NodeOpening(OpenFailed{});
  if (std::holds_alternative<HandedOver>(opening)) return status(ExitStatus::HandedOver);
  if (const auto* failed = std::get_if<OpenFailed>(&opening)) return not_opened(*failed, *data_dir);
  auto* opened = std::get_if<std::unique_ptr<Node>>(&opening);
  if (opened == nullptr || !*opened) return not_opened(OpenFailed{}, *data_dir);
  std::unique_ptr<Node> node = std::move(*opened);

  std::unique_ptr<RelayThread> relay;
  if (program.start_relay) relay = program.start_relay(*node, *data_dir);

  const Rendezvous door = prepare_door(*data_dir);
  auto state = std::make_unique<DaemonState>();
  state->node = std::move(node);
  state->node_id = door.node;
  state->token = door.token;
  state->frame_deadline = settings.frame_deadline;
  state->hello_deadline = settings.hello_deadline;

  // The event loop and every task on it are gone when serve returns.
  const auto served = internal::serve(*state, door);

  remove_door(door);
  state.reset();  // releases the node and joins its threads
  if (relay) {
    relay->stop_relay_thread();
    relay.reset();
  }
  if (program.shutdown_final_asr) program.shutdown_final_asr();
  if (program.shutdown_resident_speech) program.shutdown_resident_speech();
  return status(served ? ExitStatus::Stopped : ExitStatus::Failed);
}

}  // namespace kova::daemon
