// What the image and video generation gateways share: their one-byte error,
// the guard of produced files' addresses, the hooks through which they
// read the monotonic clock, sleep and (in tests only) reach loopback hosts,
// and how a reply counts: its request's error and its capped body.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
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

// The body of a reply whose status and headers have come, still to be
// read: it is read once, by calling it with a function for the chunks; it
// hands that function each chunk in order until the function answers
// false, and answers whether the body came to its end (false when the
// stream broke off or was stopped).
using ReplyBody = std::function<bool(const std::function<bool(std::string_view chunk)>&)>;

// The body of `reply`, collected in memory chunk by chunk: TooLarge as soon
// as the bytes so far and the next chunk would pass `cap` (a body of
// exactly `cap` bytes is whole), Failed when the body broke off.
[[nodiscard]] std::expected<std::string, GatewayError> read_limited(const ReplyBody& reply,
                                                                    std::size_t cap);

// Replies of the provider's API are read up to this many bytes.
inline constexpr std::size_t kReplyCap = 65'536;
inline constexpr std::chrono::seconds kConnectTimeout{10};

}  // namespace kova::media::gateway
