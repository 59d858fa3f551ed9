// The routing call: one exchange with the cloud routing service.
#include <utility>

#include "cloud_exchange.h"
#include "kova/contracts/json/ryx.h"
#include "kova/llama/cloud.h"
#include "kova/llama/ryx_runtime.h"

#ifndef KOVA_AI_SERVICE_ENDPOINT
// Sends one route request to the cloud service and returns either a checked response or a
// RouteError. route supplies the built-in endpoint, and route_with does the work with the
// endpoint, client and clock it is handed. Cancellation, key, request and body size are tested
// before a client is set up, then a single exchange runs within what is left of the deadline. A
// decoded body still has to pass decode_route_response against the same request.
#define KOVA_AI_SERVICE_ENDPOINT "https://api.kova.invalid/v1/ai"
#endif

namespace kova::llama::ryx {
namespace {

// Folds transport outcomes into the errors a caller can act on. Status 429 becomes RateLimited
// while, for example, 503 becomes Unavailable. An oversized or unreadable body counts as Rejected,
// because an answer came but cannot be used.
RouteError route_failure(const ExchangeOutcome& outcome) {
  switch (outcome.kind) {
    case ExchangeOutcome::Kind::Cancelled:
      return RouteError::Cancelled;
    case ExchangeOutcome::Kind::DeadlineElapsed:
    case ExchangeOutcome::Kind::TransportTimeout:
      return RouteError::Timeout;
    case ExchangeOutcome::Kind::TransportFailure:
      return RouteError::Unavailable;
    case ExchangeOutcome::Kind::HttpStatus:
      return outcome.status == 429 ? RouteError::RateLimited : RouteError::Unavailable;
    case ExchangeOutcome::Kind::BodyTooLarge:
    case ExchangeOutcome::Kind::BodyUnreadable:
    // route_with handles Decoded itself and does not pass it here; the case keeps the switch
    // complete.
    case ExchangeOutcome::Kind::Decoded:
      return RouteError::Rejected;
  }
  return RouteError::Unavailable;
}

}  // namespace

// The path is appended as it stands, so a base endpoint set by the build should not end in a
// slash.
std::string route_endpoint() {
  return std::string(KOVA_AI_SERVICE_ENDPOINT) + "/ryx/route-v2";
}

std::expected<RouteResponse, RouteError> route(std::string_view key, const RouteRequest& request,
                                               const CancelFlag& cancel) {
  return route_with(key, request, cancel, RouteSeams{.endpoint = route_endpoint(), .client = {}});
}

std::expected<RouteResponse, RouteError> route_with(std::string_view key,
                                                    const RouteRequest& request,
                                                    const CancelFlag& cancel, RouteSeams seams) {
  const auto fail = [](RouteError error) { return std::unexpected(error); };
  // Tested first, so a call that is already cancelled reports Cancelled even when its key or
  // request is invalid too.
  if (is_set(cancel)) return fail(RouteError::Cancelled);
  if (!usable_cloud_key(key) || !RequestValidation::valid(request)) {
    return fail(RouteError::Rejected);
  }
  const std::string body = json::to_json(request);
  if (body.size() > kRouteRequestLimit) return fail(RouteError::Rejected);

  // Declared before the client, so it is destroyed after it.
  http::RuntimeHandle runtime = http::make_runtime();
  if (!runtime) return fail(RouteError::Unavailable);
  std::optional<http::Client> client =
      http::bounded_gateway_client({.redirect = http::NoRedirects{},
                                    .timeout = kRouteDeadline,
                                    .connect_timeout = kRouteConnectTimeout,
                                    .user_agent = {}},
                                   std::move(seams.client));
  if (!client) return fail(RouteError::Unavailable);

  // The deadline counts from the start of the exchange; what is left of it
  // when the request goes out bounds the whole transfer.
  const auto exchange_start = seams.clock.now();
  const std::string key_text(key);
  const auto elapsed = seams.clock.now() - exchange_start;
  // The cast drops fractions: with 0.4 ms left the result is 0, the same as when the deadline has
  // passed. The test below then reports Timeout and no exchange starts with a zero limit.
  const auto remaining =
      elapsed >= kRouteDeadline
          ? std::chrono::milliseconds(0)
          : std::chrono::duration_cast<std::chrono::milliseconds>(kRouteDeadline - elapsed);
  if (remaining == std::chrono::milliseconds(0)) return fail(RouteError::Timeout);
  const ExchangeOutcome outcome = CloudExchange{.client = *client,
                                                .runtime = *runtime,
                                                .endpoint = seams.endpoint,
                                                .key = key_text,
                                                .body = body,
                                                .cancel = cancel,
                                                .deadline = remaining,
                                                .connect_timeout = kRouteConnectTimeout,
                                                .body_limit = kRouteResponseLimit,
                                                .flag_after_body = true}
                                      .run();
  if (outcome.kind != ExchangeOutcome::Kind::Decoded) return fail(route_failure(outcome));
  return decode_route_response(outcome.body, request);
}

}  // namespace kova::llama::ryx
