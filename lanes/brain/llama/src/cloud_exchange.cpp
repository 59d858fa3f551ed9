#include "cloud_exchange.h"

#include <chrono>
#include <optional>
#include <utility>

namespace kova::llama {
namespace {
// The client counts its time limit in whole milliseconds from a moment just
// after ours, so a time-out it reports can come a little before our deadline.
constexpr std::chrono::milliseconds kTimerSlack{5};
}  // namespace

ExchangeOutcome CloudExchange::run() const {
  const CloudExchange& exchange = *this;
  using OutcomeKind = ExchangeOutcome::Kind;
  const auto started = std::chrono::steady_clock::now();
  // A client time-out that ends where the deadline does is the deadline's,
  // a deadline of zero included (the client fails it before sending).
  const auto timed_out = [&] {
    const bool deadline_passed =
        std::chrono::steady_clock::now() - started + kTimerSlack >= exchange.deadline;
    return ExchangeOutcome{
        deadline_passed ? OutcomeKind::DeadlineElapsed : OutcomeKind::TransportTimeout, 0, {}};
  };
  if (is_set(exchange.cancel)) return {OutcomeKind::Cancelled, 0, {}};
  const http::Request request{.method = "POST",
                              .url = exchange.endpoint,
                              .headers = {{"Authorization", "Bearer " + exchange.key},
                                          {"Content-Type", "application/json"}},
                              .body = exchange.body,
                              .body_limit = exchange.body_limit,
                              .body_status = 200,
                              .cancel = exchange.cancel.get(),
                              .time_limit = exchange.deadline};
  auto response = exchange.client.send(exchange.runtime, request);
  if (!response) {
    switch (response.error().kind) {
      case http::HttpErrorKind::Cancelled:
        return {OutcomeKind::Cancelled, 0, {}};
      case http::HttpErrorKind::Timeout:
        return timed_out();
      case http::HttpErrorKind::BodyTooLarge:
        return {OutcomeKind::BodyTooLarge, 0, {}};
      case http::HttpErrorKind::BodyRead:
        return {OutcomeKind::BodyUnreadable, 0, {}};
      case http::HttpErrorKind::Connect: {
        if (response.error().reason == http::kConnectTimedOut) return timed_out();
        return {OutcomeKind::TransportFailure, 0, {}};
      }
      case http::HttpErrorKind::DnsDenied:
      case http::HttpErrorKind::HttpsOnly:
      case http::HttpErrorKind::RedirectRefused:
      case http::HttpErrorKind::InvalidRequest:
      case http::HttpErrorKind::Transport:
        return {OutcomeKind::TransportFailure, 0, {}};
    }
    return {OutcomeKind::TransportFailure, 0, {}};
  }
  if (response->status != 200) return {OutcomeKind::HttpStatus, response->status, {}};
  if (exchange.flag_after_body && is_set(exchange.cancel)) return {OutcomeKind::Cancelled, 0, {}};
  return {OutcomeKind::Decoded, 200, std::move(response->body)};
}

}  // namespace kova::llama
