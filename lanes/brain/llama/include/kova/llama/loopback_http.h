// The blocking HTTP/1.1 client that speaks to the local llama-server child:
// one fresh loopback TCP connection per exchange, the server's access key as
// bearer credential, one time budget and a cancellation flag polled every
// 100 ms while it waits. No connection reuse, redirects, compression or
// proxy.
//
//   auto health = read_response(server.endpoint(), "GET", "/health", std::nullopt,
//                               std::chrono::seconds(5));
//   if (health && health->status == 200) ... ready ...
//
// Limits: response head 8192 bytes, body 262144 bytes, connect 2 s, each
// write 5 s. Every failure ends the exchange and closes the connection.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kova/os/file.h"

namespace kova::llama {

// A shared atomic boolean owned by the caller: set to abandon the work. The
// code here only reads it (acquire).
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

[[nodiscard]] inline bool is_set(const CancelFlag& flag) noexcept {
  return flag && flag->load(std::memory_order_acquire);
}

inline constexpr std::size_t kLoopbackHeadLimit = 8192;
inline constexpr std::size_t kLoopbackBodyLimit = 262144;

// Where an exchange goes: 127.0.0.1 and the port, the access key, the
// optional cancellation flag and the budget of a streamed exchange.
struct LoopbackEndpoint {
  std::uint16_t port = 0;
  std::string key;
  CancelFlag cancel;
  std::chrono::milliseconds request_timeout{60000};
};

enum class LoopbackError : std::uint8_t {
  ConnectFailed,  // no connection within 2 s
  Io,             // a socket option, a write or a read failed, or the peer closed too early
  TimedOut,       // the exchange's deadline, or a socket time-out without a flag
  Malformed,      // unreadable head, status line or chunk framing
  TooLarge,       // head or body over its limit
  Cancelled,      // the cancellation flag was set
};

struct LoopbackResponse {
  std::uint16_t status = 0;
  std::string body;
};

// What the response head says about the body.
struct ResponseHeadFields {
  std::uint16_t status = 0;
  std::optional<std::uint64_t> content_length;
  bool chunked = false;
};

// Reads a response head (up to and including its blank line): valid UTF-8,
// a status line whose second token is the status, "Transfer-Encoding" whose
// whole value is "chunked" in any case, the last valid "Content-Length".
[[nodiscard]] std::expected<ResponseHeadFields, LoopbackError> parse_response_head(
    std::string_view head);

// One request (a body, also an empty one, adds "Content-Type" and
// "Content-Length") and the whole answer, for any status.
[[nodiscard]] std::expected<LoopbackResponse, LoopbackError> read_response(
    const LoopbackEndpoint& endpoint, std::string_view method, std::string_view path,
    const std::optional<std::string>& body, std::chrono::milliseconds timeout);

// Receives the body of a 200 answer as it arrives.
using BodySink = std::function<void(std::string_view)>;

// A POST with the endpoint's request time-out. For status 200 the body goes
// to `sink` slice by slice and 200 is returned; any other status is
// returned at once, its body unread. Bytes the sink got before a failure
// stay with it.
[[nodiscard]] std::expected<std::uint16_t, LoopbackError> stream_response(
    const LoopbackEndpoint& endpoint, std::string_view path, std::string_view body,
    const BodySink& sink);

// A blocking TCP connection to 127.0.0.1:`port`, made within `timeout`;
// invalid when it could not be made.
[[nodiscard]] os::UniqueFd connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout);

// Sets SO_RCVTIMEO or SO_SNDTIMEO of a socket; false when it failed.
[[nodiscard]] bool set_socket_timeout(int fd, int option, std::chrono::milliseconds timeout);

}  // namespace kova::llama
