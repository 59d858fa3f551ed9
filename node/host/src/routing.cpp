#include "kova/node_host/routing.h"

#include <utility>

#include "kova/brain/brain_settings.h"
#include "kova/node_runtime/diag_log.h"
#include "kova/os/keychain.h"

namespace kova::node_host::routing {

namespace run_diag = node_runtime::diag;
using llama::ryx::RouteError;

RouteAccess routing_access(std::filesystem::path data_dir, os::Keychain& keychain,
                           const brain::CloudService& service) {
  return [data_dir = std::move(data_dir), &keychain, service] {
    return brain::ryx_access_at(data_dir, keychain, service);
  };
}

run_diag::RoutingOutcome routing_outcome(const RouteResult& result) noexcept {
  // The service abstains when it proposes no action (a question back, an
  // unsupported request, conversation, a cancel).
  if (result) {
    return result->decision == contracts::ryx::RouteDecision::Proposed
               ? run_diag::RoutingOutcome::Proposed
               : run_diag::RoutingOutcome::Abstain;
  }
  switch (result.error()) {
    case RouteError::Cancelled:
      return run_diag::RoutingOutcome::Cancelled;
    case RouteError::Unavailable:
      return run_diag::RoutingOutcome::Unavailable;
    case RouteError::RateLimited:
      return run_diag::RoutingOutcome::RateLimited;
    case RouteError::Timeout:
      return run_diag::RoutingOutcome::Timeout;
    case RouteError::Rejected:
      break;
  }
  return run_diag::RoutingOutcome::Rejected;
}

Routed route_timed(const std::filesystem::path& data_dir, RoutingContext context,
                   const RouteAccess& access, std::optional<llama::ryx::RouteSeams> seams) {
  const auto began = std::chrono::steady_clock::now();
  RouteResult result = std::unexpected(RouteError::Cancelled);
  if (context.generation.current()) {
    const std::optional<std::string> key = access ? access() : std::nullopt;
    if (!key) {
      result = std::unexpected(RouteError::Unavailable);
    } else if (seams) {
      result = llama::ryx::route_with(*key, context.request, context.cancel, *std::move(seams));
    } else {
      result = llama::ryx::route(*key, context.request, context.cancel);
    }
    if (!context.generation.current()) result = std::unexpected(RouteError::Cancelled);
  }
  const auto elapsed = std::chrono::steady_clock::now() - began;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  run_diag::ryx_outcome::write(data_dir, run_diag::RyxRouting{ms < 0 ? 0 : static_cast<std::uint64_t>(ms),
                                                      routing_outcome(result)});
  return Routed{std::move(result), std::move(context)};
}

namespace {

class RouteUtteranceJob final : public PlaceJob {
 public:
  RouteUtteranceJob(RoutingContext context, std::function<void(Routed)> done, RouteAccess access,
                    std::optional<llama::ryx::RouteSeams> seams)
      : context_(std::move(context)),
        done_(std::move(done)),
        access_(std::move(access)),
        seams_(std::move(seams)) {}

  void run(PlaceWork& work) override {
    std::unique_ptr<os::Keychain> keychain;
    RouteAccess access = access_;
    if (!access) {
      keychain = os::secret_service_keychain();
      access = routing_access(work.data_dir, *keychain, brain::build_cloud_service());
    }
    routed_ = route_timed(work.data_dir, std::move(context_), access, std::move(seams_));
  }
  void finish() override {
    if (routed_ && done_) done_(*std::move(routed_));
  }

 private:
  RoutingContext context_;
  std::function<void(Routed)> done_;
  RouteAccess access_;
  std::optional<llama::ryx::RouteSeams> seams_;
  std::optional<Routed> routed_;
};

}  // namespace

std::shared_ptr<PlaceJob> route_utterance_job(RoutingContext context,
                                              std::function<void(Routed)> done, RouteAccess access,
                                              std::optional<llama::ryx::RouteSeams> seams) {
  return std::make_shared<RouteUtteranceJob>(std::move(context), std::move(done), std::move(access),
                                             std::move(seams));
}

}  // namespace kova::node_host::routing
