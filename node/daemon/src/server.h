// The event loop that serves a rendezvous: the accept loop, one connection
// task and one writer task per admitted connection, and the main loop with
// the pump and the stop sequence. Internal to the daemon library; Asio stays
// behind this header.
#pragma once

#include <expected>

#include "kova/daemon/daemon_state.h"
#include "kova/daemon/rendezvous.h"
#include "kova/os/file.h"

namespace kova::daemon::internal {

// Builds a single-threaded event loop, sets up the private folder, the
// socket and "door.json", and serves until a "quit" (or SIGTERM or SIGINT,
// taken from here on) and the stop grace have passed. Every task still alive
// is then cancelled and the loop is gone before this returns. An error when
// the loop could not be built or the set up failed; the door files are not
// removed here.
[[nodiscard]] std::expected<void, os::OsError> serve(DaemonState& state, const Rendezvous& door);

}  // namespace kova::daemon::internal
