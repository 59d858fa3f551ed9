// The timed cloud routing call of "kova-scene-host": whether the routing
// lane's generation is still current and cloud routing is allowed, then the
// call, its outcome and how long it took in one "ryx_routing" record of the
// diagnostics log.
//
//   routing::RoutingContext context{generation, flag, request};
//   auto routed = routing::route_timed(data_dir, std::move(context),
//                                      routing::routing_access(data_dir, keychain, service));
//   if (!routed.result) fall back to the local path;
//
// A generation that is no longer current before the call sends nothing; one
// that changed during the call turns whatever came back into Cancelled.
// Without the routing credential nothing is sent and the answer is
// Unavailable. The record is written in every case.
//
//   node.send_job(SceneJob{key, scene_jobs::Place{Worker::Host,
//                 routing::route_utterance_job(std::move(context), on_routed)}});
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "kova/brain/routing_generation.h"
#include "kova/llama/ryx_runtime.h"
#include "kova/node_host/place.h"
#include "kova/node_runtime/diag_event.h"

namespace kova::os {
class Keychain;
}  // namespace kova::os
namespace kova::brain {
struct CloudService;
}  // namespace kova::brain

namespace kova::node_host::routing {

using RouteResult = std::expected<llama::ryx::RouteResponse, llama::ryx::RouteError>;

// The routing lane's request state, handed back unchanged with the result.
struct RoutingContext {
  brain::ryx_lane::Generation generation;
  brain::ryx_lane::CancelFlag cancel;  // the generation's own flag
  llama::ryx::RouteRequest request;
};

struct Routed {
  RouteResult result;
  RoutingContext context;
};

// The routing credential when cloud routing is allowed; none otherwise.
using RouteAccess = std::function<std::optional<std::string>()>;

// The credential as the brain settings in `data_dir` give it.
[[nodiscard]] RouteAccess routing_access(std::filesystem::path data_dir, os::Keychain& keychain,
                                         const brain::CloudService& service);

// The outcome a result is recorded with.
[[nodiscard]] node_runtime::diag::RoutingOutcome routing_outcome(
    const RouteResult& result) noexcept;

// The call to the service at its built-in endpoint, or through `seams`
// (tests: a loopback service).
[[nodiscard]] Routed route_timed(const std::filesystem::path& data_dir, RoutingContext context,
                                 const RouteAccess& access,
                                 std::optional<llama::ryx::RouteSeams> seams = std::nullopt);

// The routing of one utterance as a job of "kova-scene-host" (a Place job
// on Worker::Host): the call runs on the worker with the credential of the
// worker's data folder (from its secret store), or with `access` when one
// is given; `done` gets what came back on the node's thread.
[[nodiscard]] std::shared_ptr<PlaceJob> route_utterance_job(
    RoutingContext context, std::function<void(Routed)> done, RouteAccess access = {},
    std::optional<llama::ryx::RouteSeams> seams = std::nullopt);

}  // namespace kova::node_host::routing
