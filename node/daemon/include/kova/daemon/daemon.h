// The daemon program from its entry to its exit status.
//
//   int main() { return kova::daemon::daemon_main(kova::daemon::NodeProgram{...}); }
//
// It reads no command-line arguments; its exit status is its report:
//   0  stopped in order, after a "quit" request or SIGTERM or SIGINT;
//   2  no data folder (or a relative one that cannot be made absolute), or
//      the node could not be opened for another reason than those below;
//   3  another running instance owns the data folder and took over this start;
//   4  the event loop could not be built, or serving could not be set up
//      (private folder, stale socket, bind, socket mode or "door.json");
//   5  the node could not be opened: the data folder takes no writes;
//   6  the node could not be opened: the data folder's disk is full;
//   7  the node could not be opened: the store failed its start-up checks;
//   8  the node could not be opened: the store's files take no writes;
//   9  the node could not be opened: the store was made by a newer version.
// A start that ends with 2 or 5 to 9 says why in one line on standard
// error (the node writes the causes of 5 to 9 to the diagnostics log too,
// where the folder takes it). While it runs, the node says on standard error
// when the disk has kept refusing the store's writes and when it takes them
// again (kova/node_host/store_writes.h); nothing else is printed.
//
// Start-up: data folder (a relative KOVA_DESKTOP_DATA_DIR is made absolute
// once, first), node, relay thread, rendezvous data; then one
// single-threaded event loop publishes the socket and "door.json", serves the
// clients and pumps the node. A connection that begins a frame and does not
// finish it within the frame deadline (kFrameDeadline), or is not greeted
// within the hello deadline (kHelloDeadline) of its admission, is closed; a
// greeted one that has begun no frame is never timed out. After "quit" every connection is
// dropped and the loop waits up to kStopGrace for the connection tasks;
// then, strictly in this order: the loop and its tasks go, "door.json" and
// the socket file are removed, the node is released, the relay thread is
// stopped and joined, and the speech shutdowns run. SIGTERM and SIGINT, from
// the moment the event loop is built, stop the daemon exactly as "quit"
// does. A daemon killed otherwise leaves its door behind, and the next start
// replaces it.
#pragma once

#include <chrono>
#include <cstdint>

#include "kova/daemon/connection_table.h"
#include "kova/daemon/node.h"

namespace kova::daemon {

enum class ExitStatus : std::uint8_t {
  Stopped = 0,             // after "quit"
  NotOpened = 2,           // no data folder, or the node failed to open
  HandedOver = 3,          // another instance took over this start
  Failed = 4,              // the event loop or the rendezvous could not be set up
  ReadOnlyDataFolder = 5,  // the node failed to open: the data folder takes no writes
  DiskFull = 6,            // the node failed to open: no room left on the disk
  StoreRefused = 7,        // the node failed to open: the store failed its checks
  ReadOnlyStore = 8,       // the node failed to open: the store's files take no writes
  NewerStore = 9,          // the node failed to open: the store is of a newer version
};

// Pause after a pump while work or the voice is active, and otherwise; each
// counts from the end of one pump to the start of the next.
inline constexpr std::chrono::milliseconds kPumpFastInterval{16};
inline constexpr std::chrono::milliseconds kPumpSlowInterval{150};
// The longest wait for connection tasks after a quit, checked in steps.
inline constexpr std::chrono::milliseconds kStopGrace{1000};
inline constexpr std::chrono::milliseconds kStopGraceStep{20};
// How long a closing connection waits for its writer to finish.
inline constexpr std::chrono::milliseconds kWriterGrace{1000};
// The pause after a failed accept.
inline constexpr std::chrono::milliseconds kAcceptRetryDelay{100};

// What a daemon program may set beside its node; each member defaults to
// the daemon's own value (a test program shortens the frame deadline, say).
struct DaemonSettings {
  // How long a connection may take over one frame once its first byte is in.
  std::chrono::milliseconds frame_deadline = kFrameDeadline;
  // How long an admitted connection may take to be greeted.
  std::chrono::milliseconds hello_deadline = kHelloDeadline;
};

// Runs the whole daemon with the node `program` gives and returns the exit
// status (see above). The broken-pipe signal is ignored from here on, so a
// write to a departed client fails instead of ending the process.
[[nodiscard]] int daemon_main(const NodeProgram& program, const DaemonSettings& settings = {});

}  // namespace kova::daemon
