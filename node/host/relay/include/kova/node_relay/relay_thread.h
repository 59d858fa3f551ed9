// The daemon's relay thread "kova-relay": relay synchronisation in cycles.
//
//   auto relay = start_relay_thread(*store, data_dir);   // none: the thread did not start
//   ...
//   relay->stop_relay_thread();
//
// Each cycle reads the relay setup and the device identity afresh, opens a
// synchroniser over "relay-envelopes.sqlite" in the data folder, sends once
// and receives up to eight envelopes while each call received one, and
// releases everything; then the thread waits 5 seconds or until it is told
// to stop. A cycle without a setup or an identity ends at once, quietly.
// While the data folder holds no "relay.json" the thread does not wake to
// look again: it sleeps until the file is made there, then cycles at
// once (without the system's file notifications it keeps the timed pause).
//
// Stopping does not wait out a cycle: the stop is checked between the
// relay calls and cuts a transfer under way short, so the thread ends
// within moments whatever the relay does.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "kova/daemon/node.h"
#include "kova/store/sqlite_store.h"

namespace kova::node_host {

inline constexpr std::chrono::seconds kRelayPause{5};
inline constexpr int kRelayReceivesPerCycle = 8;

[[nodiscard]] std::unique_ptr<daemon::RelayThread> start_relay_thread(
    store::SqliteStore store, std::filesystem::path data_dir);

// The daemon's hook: the relay thread over the node's store, none when the
// node runs without one.
[[nodiscard]] std::unique_ptr<daemon::RelayThread> start_relay(
    daemon::Node& node, const std::filesystem::path& data_dir);

}  // namespace kova::node_host
