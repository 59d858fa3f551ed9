/*
 * Supplies the real clock and sleep, passes address checks to public_url, sorts transport errors
 * into gateway codes and gathers a streamed body under a byte cap.
 */
#include "kova/media/gateway/gateway.h"

#include <thread>

#include "kova/http/web.h"

namespace kova::media::gateway {

bool UrlGuard::accepts(std::string_view url) const {
  return http::public_url(url).has_value();
}

GatewayHooks GatewayHooks::system() {
  // The seams and make_runtime keep their default member initializers.
  return GatewayHooks{
      .now = [] { return std::chrono::steady_clock::now(); },
      .sleep = [](std::chrono::nanoseconds duration) { std::this_thread::sleep_for(duration); }};
}

GatewayError request_error(const http::HttpError& error) noexcept {
  switch (error.kind) {
    case http::HttpErrorKind::Connect:
    case http::HttpErrorKind::DnsDenied:
    case http::HttpErrorKind::HttpsOnly:
    case http::HttpErrorKind::InvalidRequest:
      return GatewayError::Unavailable;
    case http::HttpErrorKind::BodyTooLarge:
      return GatewayError::TooLarge;
    case http::HttpErrorKind::Timeout:
    case http::HttpErrorKind::RedirectRefused:
    case http::HttpErrorKind::BodyRead:
    case http::HttpErrorKind::Transport:
    case http::HttpErrorKind::Cancelled:
      // With no default label, a kind not listed here also ends as Failed.
      break;
  }
  return GatewayError::Failed;
}

std::expected<std::string, GatewayError> read_limited(const ReplyBody& reply, std::size_t cap) {
  std::string body;
  bool over = false;
  const bool whole = reply([&](std::string_view chunk) {
    // Tested before appending, so body never exceeds cap: with cap 10 and 8 bytes held, a chunk of
    // 2 is kept, one of 3 stops the reading.
    if (body.size() + chunk.size() > cap) {
      over = true;
      return false;
    }
    body.append(chunk);
    return true;
  });
  // Checked before whole, since stopping the reply makes it answer false too, and an oversized
  // body would otherwise count as Failed.
  if (over) return std::unexpected(GatewayError::TooLarge);
  if (!whole) return std::unexpected(GatewayError::Failed);
  return body;
}

}  // namespace kova::media::gateway
