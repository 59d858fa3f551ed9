// The model worker "kova-models": installs a model kind on request, or
// reports what the model service offers for the five kinds and what is
// installed. One request at a time, so a state request waits for a running
// installation.
//
//   auto [requests, from_node] = node_runtime::make_channel<ModelRequest>(64);
//   auto [to_node, replies] = node_runtime::make_channel<ModelReply>(64);
//   std::thread worker(run_model_worker, std::move(from_node), std::move(to_node),
//                      ModelWorkerPorts{});
//   requests.try_send(ModelRequest{.install = "vad"});   // progress..., then ModelInstalled
//   requests.try_send(ModelRequest{});                   // ModelStates
//
// The node starts it on its thread with spawn_models_worker (worker_launch.h).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "kova/node_models/models.h"
#include "kova/node_runtime/channel.h"

namespace kova::node_voice {

inline constexpr std::size_t kModelChannelCapacity = 64;
// The kinds a state request reports, in this order.
[[nodiscard]] const std::vector<std::string>& model_state_kinds();

struct ModelRequest {
  std::optional<std::string> install;  // none: the state of all kinds
};

struct ModelProgress {
  std::string kind;
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  friend bool operator==(const ModelProgress&, const ModelProgress&) = default;
};
struct ModelInstalled {
  std::string kind;
  bool ok = false;
  friend bool operator==(const ModelInstalled&, const ModelInstalled&) = default;
};
struct ModelStates {
  std::vector<node_models::ModelReleaseStatus> rows;
};
// A type of its own rather than an alias of the variant, so that a header
// that only passes replies along names it by declaration alone.
struct ModelReply : std::variant<ModelProgress, ModelInstalled, ModelStates> {
  using variant::variant;
  using variant::operator=;
};

// What the worker calls; empty members are the real ones.
struct ModelWorkerPorts {
  std::function<std::filesystem::path()> home;  // default_model_home
  std::function<std::string()> origin;          // resolve_origin
  std::function<std::expected<std::filesystem::path, node_models::ModelError>(
      std::string_view, const std::filesystem::path&, const node_models::InstallProgress&)>
      install;  // install_model
};

// The install job: progress only when the whole percentage changes (the
// first call always), then the completion.
void run_model_install_job(std::string_view kind, const ModelWorkerPorts& ports,
                           node_runtime::Sender<ModelReply>& replies);

// The worker's loop: ends when the requests are closed and empty.
void run_model_worker(node_runtime::Receiver<ModelRequest> requests,
                      node_runtime::Sender<ModelReply> replies, ModelWorkerPorts ports);

}  // namespace kova::node_voice
