/*
 * Starts the host's workers, each on its own named thread with one channel for requests and one
 * for results. Each public function packs a worker's run function and its state into a closure;
 * spawn_linked builds the channels, moves the worker's ends into the thread and returns the
 * opposite ends with the thread handle. State given to a worker is moved all the way into its run
 * function.
 */
#include "kova/node_host/worker_launch.h"

#include <utility>

#include "kova/http/web.h"
#include "kova/node_runtime/spawn_named.h"

namespace kova::node_host {
namespace {

// The channel pair of one worker, its thread started with `body` given the
// worker's ends: the link, or the host's start failure when no thread came.
template <class Request, class Result, class Body>
std::expected<WorkerLink<Request, Result>, SceneHost::Failed> spawn_linked(std::size_t capacity,
                                                                           std::string_view name,
                                                                           Body body) {
  // Each pair holds the sender first and the receiver second. The worker therefore takes
  // requests.second and results.first, and the link keeps the other two; swapping them would join
  // the wrong ends.
  auto requests = node_runtime::make_channel<Request>(capacity);
  auto results = node_runtime::make_channel<Result>(capacity);
  // The closure is mutable because it moves its captures out when it runs, so it can run only
  // once.
  auto thread = node_runtime::spawn_named(
      name, [in = std::move(requests.second), out = std::move(results.first),
             body = std::move(body)]() mutable { body(std::move(in), std::move(out)); });
  // Only the fact of the failure is passed on. The ends still held here are released on return.
  if (!thread) return std::unexpected(SceneHost::Failed{});
  return WorkerLink<Request, Result>{.requests = std::move(requests.first),
                                     .results = std::move(results.second),
                                     .thread = *std::move(thread)};
}

}  // namespace

std::expected<WorkerLink<SettingsRequest, SettingsReply>, SceneHost::Failed>
spawn_settings_control_worker(std::size_t capacity, std::string_view name,
                              SettingsControlState state) {
  return spawn_linked<SettingsRequest, SettingsReply>(
      capacity, name,
      [state = std::move(state)](node_runtime::Receiver<SettingsRequest> requests,
                                 node_runtime::Sender<SettingsReply> replies) mutable {
        // The inputs are gathered by move, so the worker's thread holds the directory and the
        // ports from here on.
        run_settings_worker(SettingsWorkerInputs{.requests = std::move(requests),
                                                 .replies = std::move(replies),
                                                 .data_dir = std::move(state.data_dir),
                                                 .ports = std::move(state.ports)});
      });
}

std::expected<WorkerLink<contracts::Uuid, RevokeReply>, SceneHost::Failed>
spawn_source_revoke_worker(std::size_t capacity, std::string_view name, store::SqliteStore store) {
  return spawn_linked<contracts::Uuid, RevokeReply>(
      capacity, name,
      [store = std::move(store)](node_runtime::Receiver<contracts::Uuid> requests,
                                 node_runtime::Sender<RevokeReply> replies) mutable {
        run_source_revoke_worker(std::move(requests), std::move(replies), std::move(store));
      });
}

std::expected<WorkerLink<node_voice::ModelRequest, node_voice::ModelReply>, SceneHost::Failed>
spawn_models_worker(std::size_t capacity, std::string_view name, node_voice::ModelWorkerPorts ports,
                    std::shared_ptr<const std::atomic<bool>> network_stop) {
  // The closure keeps the shared pointer because NetworkStop receives only the raw one. The flag
  // thus stays alive until the worker has returned, even if the other holders let go of it
  // earlier.
  return spawn_linked<node_voice::ModelRequest, node_voice::ModelReply>(
      capacity, name,
      [ports = std::move(ports), network_stop = std::move(network_stop)](
          node_runtime::Receiver<node_voice::ModelRequest> requests,
          node_runtime::Sender<node_voice::ModelReply> replies) mutable {
        // The model service's look-ups and downloads end with the stop.
        const http::NetworkStop scope(network_stop.get());
        // Runs while `scope` is alive, so the stop covers the worker's whole run.
        node_voice::run_model_worker(std::move(requests), std::move(replies), std::move(ports));
      });
}

}  // namespace kova::node_host
