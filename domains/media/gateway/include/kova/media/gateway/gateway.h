// What the image and video generation gateways share: their one-byte error,
// the guard of produced files' addresses and the hooks through which they
// read the monotonic clock, sleep and (in tests only) reach loopback hosts.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "kova/http/http.h"
#include "kova/http/rate_limit.h"

namespace kova::media::gateway {

// In this order.
enum class GatewayError : std::uint8_t {
  Refused,      // the provider refused the commission, or a video job reported an error
  RateLimited,  // the local window is full or the provider answered 429
  Unavailable,  // the request could not be made; the only code after which the slot is given back
  Failed,       // every other failure
  TooLarge,     // a reply or the produced file passed its byte cap
};

// The address of a produced file may be fetched only when public_url
// accepts it.
class UrlGuard {
 public:
  [[nodiscard]] bool accepts(std::string_view url) const;
};

struct GatewayHooks {
  using Instant = http::RateLimiter::Instant;
  std::function<Instant()> now;
  std::function<void(std::chrono::nanoseconds)> sleep;
  http::ClientTestSeams seams{};
  http::RuntimeHandle (*make_runtime)() = &http::make_runtime;

  // The monotonic clock, an ordinary sleep of this thread, no seams.
  [[nodiscard]] static GatewayHooks system();
};

// How a request that got no usable reply counts: no connection, a request
// that could not be built or a name refused before anything was sent are
// Unavailable; a body over its cap is TooLarge; anything else is Failed.
[[nodiscard]] GatewayError request_error(const http::HttpError& error) noexcept;

// Replies of the provider's API are read up to this many bytes.
inline constexpr std::size_t kReplyCap = 65'536;
inline constexpr std::chrono::seconds kConnectTimeout{10};

}  // namespace kova::media::gateway
