// The bounded HTTP client every outside call goes through, and the blocking
// runner that drives one exchange on the calling thread.
//
//   BoundedClientSettings settings{.redirect = NoRedirects{},
//                                  .timeout = std::chrono::seconds(10),
//                                  .connect_timeout = std::chrono::seconds(5),
//                                  .user_agent = "Kova/0.1 (phone-pairing)",
//                                  .system_resolver = true,
//                                  .https_only = true};
//   auto client = bounded_gateway_client(settings);
//   if (!client) return PairingError::Transport;
//   auto answer = run_blocking(
//       [&](Runtime& runtime) { return client->send(runtime, request); },
//       HttpError{HttpErrorKind::Connect});
//
// The client is bounded in time (a connect and a whole-request time-out, name
// look-ups included), in where it goes (no proxy of any kind, optionally https
// only, redirects followed only by our own loop under the caller's policy,
// and unless the caller trusts the endpoint, PublicDns at every hop with the
// checked addresses pinned and the opened address checked again) and in what
// it reveals (the caller's user agent, no Referer, Authorization dropped when
// a redirect leaves the origin). Bodies stream into the answer under the
// request's byte limit. Failures are HttpError values; none carries a header.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "kova/http/web.h"
#include "kova/url/url.h"

namespace kova::http {

enum class HttpErrorKind : std::uint8_t {
  Timeout,          // the whole-request time-out elapsed
  Connect,          // no connection was made (refused, connect time-out, TLS, look-up)
  DnsDenied,        // PublicDns refused the name, or an unchecked address was opened
  HttpsOnly,        // a URL or redirect target that is not https; nothing was sent
  RedirectRefused,  // the redirect policy refused to follow
  BodyRead,         // the answer broke off while it was read
  BodyTooLarge,     // the answer body passed the request's limit
  InvalidRequest,   // a URL that does not parse or a header that is not valid
  Transport,        // any other failure after the connection was made
  Cancelled,        // the request's cancellation flag was seen set
};

// The reason of a Connect error whose connection ran out of time rather
// than being refused or failing its TLS check.
inline constexpr std::string_view kConnectTimedOut = "web.connect.timeout";

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::Transport;
  // A code of the redirect decision that refused ("web.redirect.*"), or
  // kConnectTimedOut for a connection that ran out of time; empty otherwise.
  std::string reason{};
  // A stable text for logs and diagnostics: "web.dns.denied", "web.http.timeout", ...
  [[nodiscard]] std::string_view message() const noexcept;
  friend bool operator==(const HttpError&, const HttpError&) = default;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url{};
  HeaderList headers{};
  std::string body{};
  // The most answer-body bytes the caller takes; one byte more fails the
  // request with BodyTooLarge.
  std::size_t body_limit = 1 << 20;
  // When set, the final answer's body goes to the sink piece by piece, as it
  // arrives, with the answer's status and headers, instead of into
  // Response::body (the bodies of redirects are dropped). body_limit still
  // bounds it: the bytes that would pass the limit never reach the sink. A
  // sink that answers false ends the transfer, which fails with Transport.
  std::function<bool(std::uint16_t status, const HeaderList& headers, std::string_view piece)>
      body_sink{};
  // When set, only an answer with this status has its body read: an answer
  // with any other status ends as soon as its status and headers arrived,
  // with an empty body that body_limit never judged.
  std::optional<std::uint16_t> body_status{};
  // When set, read (acquire) before the request and at least every 25 ms
  // while it runs; once it is set the transfer is dropped and the request
  // fails with Cancelled. The flag must outlive the call. None: the sending
  // thread's NetworkStop, when it has one (web.h).
  const std::atomic<bool>* cancel = nullptr;
  // When set and shorter than the client's time-out, the whole request
  // (redirects included) ends with Timeout this long after it started.
  std::optional<std::chrono::milliseconds> time_limit{};
};

struct Response {
  std::uint16_t status = 0;
  HeaderList headers{};
  std::string body{};
  std::string url{};  // the URL that gave this answer, after any redirects
  // The value of the first header named `name` (case-insensitive).
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

// What a custom redirect decision is shown before a redirect is followed.
struct RedirectStep {
  std::uint16_t status = 0;
  const url::Url& target;
  std::span<const url::Url> visited;  // the URLs requested so far, oldest first
};

struct RedirectDecision {
  enum class Action : std::uint8_t { Follow, Stop, Fail };
  Action action = Action::Stop;
  std::string reason{};  // for Fail: the code the request's error carries
};

using RedirectDecider = std::function<RedirectDecision(const RedirectStep&)>;

struct NoRedirects {};  // a 3xx answer is the final answer
struct LimitedRedirects {
  std::size_t max = 10;  // one more fails with RedirectRefused
};
struct CustomRedirects {
  std::shared_ptr<const RedirectDecider> decide{};  // callable from any thread
};
using RedirectPolicy = std::variant<NoRedirects, LimitedRedirects, CustomRedirects>;

// A whole-request time-out that never ends a request: only the connect
// time-out, a stall, a request's own time limit or its cancel flag do.
inline constexpr std::chrono::milliseconds kNoWholeTimeout = std::chrono::milliseconds::max();

struct BoundedClientSettings {
  RedirectPolicy redirect{};
  std::chrono::milliseconds timeout{10000};  // or kNoWholeTimeout
  std::chrono::milliseconds connect_timeout{5000};
  std::string user_agent{};
  // Above 0: a transfer that moves no byte for this long fails with
  // Timeout, whatever the whole-request time-out still allows.
  std::chrono::seconds stall_timeout{0};
  // true: names go to the system resolver unchecked; false: PublicDns.
  bool system_resolver = false;
  bool https_only = true;
};

// Test seams, reachable only from test code: no setting or environment
// variable leads here. Production builds clients with none of them.
struct ClientTestSeams {
  std::shared_ptr<const Resolver> resolver{};  // behind PublicDns
  std::string extra_trust_anchor_pem{};        // trusted besides the system store
  // Connections to these host names go to 127.0.0.1 on the given port,
  // after the name was judged as usual.
  std::map<std::string, std::uint16_t, std::less<>> loopback_ports;
};

// The per-call transfer driver that run_blocking makes for one exchange.
class Runtime;
struct RuntimeDeleter {
  void operator()(Runtime* runtime) const noexcept;
};
using RuntimeHandle = std::unique_ptr<Runtime, RuntimeDeleter>;
// Makes a runtime; null when it cannot be made.
[[nodiscard]] RuntimeHandle make_runtime();

class Client {
 public:
  // Sends `request` and reads the answer, following redirects as the policy
  // says.
  [[nodiscard]] std::expected<Response, HttpError> send(Runtime& runtime,
                                                        const Request& request) const;

  struct State;  // the client's settings and resolver (http.cpp)

 private:
  friend std::optional<Client> bounded_gateway_client(const BoundedClientSettings&,
                                                      ClientTestSeams);
  explicit Client(std::shared_ptr<const State> state) : state_(std::move(state)) {}
  std::shared_ptr<const State> state_;
};

// The client for `settings`, or none when it cannot be built (a user agent
// with a control character other than tab, or no TLS).
[[nodiscard]] std::optional<Client> bounded_gateway_client(const BoundedClientSettings& settings,
                                                           ClientTestSeams seams = {});

// Runs `exchange` (called with a Runtime&) to completion on this thread with
// a runtime of its own, and returns its result; when no runtime can be made,
// returns `error` (as the unexpected value of the exchange's result type)
// without running the exchange. Never call it from inside an exchange.
template <class Exchange, class E>
[[nodiscard]] auto run_blocking(Exchange&& exchange, E error,
                                RuntimeHandle (*make)() = &make_runtime)
    -> std::invoke_result_t<Exchange, Runtime&> {
  using Result = std::invoke_result_t<Exchange, Runtime&>;
  RuntimeHandle runtime = make();
  if (!runtime) return Result(std::unexpect, std::move(error));
  return std::forward<Exchange>(exchange)(*runtime);
}

}  // namespace kova::http
