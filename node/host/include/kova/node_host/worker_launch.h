// The starts of the scene host's workers that come with a channel pair of
// their own: "kova-settings-control", "kova-source-revoke" and
// "kova-models". Each makes a request and a result channel of `capacity`
// values each (0: rendezvous channels), starts the thread named `name` with the request receiver,
// the result sender and the worker's state moved in, and gives the node
// its ends and the thread.
//
//   auto revoke = spawn_source_revoke_worker(kRevokeCapacity, "kova-source-revoke", store);
//   if (!revoke) return revoke.error();          // the host's start fails
//   revoke->requests.try_send(grant_id);        // later: revoke->results.try_recv()
//
// When the system gives no thread, both channels go with what the thread
// would have held and the start fails as the host's start does. Closing the
// requests ends a worker after the request it runs; its owner joins it.
#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>
#include <thread>

#include "kova/contracts/ids.h"
#include "kova/node_host/scene_host.h"
#include "kova/node_host/settings_worker.h"
#include "kova/node_host/source_revoke.h"
#include "kova/node_runtime/channel.h"
#include "kova/node_voice/model_worker.h"
#include "kova/store/sqlite_store.h"

namespace kova::node_host {

// The node's ends of a worker's channels and the worker's thread.
template <class Request, class Result>
struct WorkerLink {
  node_runtime::Sender<Request> requests;
  node_runtime::Receiver<Result> results;
  std::thread thread;
};

// What the settings-control worker works with: the data folder and the
// ports it reads the computer through.
struct SettingsControlState {
  std::filesystem::path data_dir;
  SettingsPorts ports;
};

[[nodiscard]] std::expected<WorkerLink<SettingsRequest, SettingsReply>, SceneHost::Failed>
spawn_settings_control_worker(std::size_t capacity, std::string_view name,
                              SettingsControlState state);

// The source-revoke worker revokes over `store`, a handle of its own.
[[nodiscard]] std::expected<WorkerLink<contracts::Uuid, RevokeReply>, SceneHost::Failed>
spawn_source_revoke_worker(std::size_t capacity, std::string_view name, store::SqliteStore store);

// The model worker takes nothing of the host's but its network stop (none:
// nothing cuts its look-ups and requests short); `ports` are the real ones
// unless a test puts its own in.
[[nodiscard]] std::expected<WorkerLink<node_voice::ModelRequest, node_voice::ModelReply>,
                            SceneHost::Failed>
spawn_models_worker(std::size_t capacity, std::string_view name,
                    node_voice::ModelWorkerPorts ports = {},
                    std::shared_ptr<const std::atomic<bool>> network_stop = {});

}  // namespace kova::node_host
