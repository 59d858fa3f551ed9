// The loopback game state listener: a small HTTP/1.1 endpoint on 127.0.0.1
// (::1 when that cannot be bound), on a port the system picks, that hands
// each accepted POST body to a handler and answers with one empty status
// reply per connection.
//
//   auto listener = LoopbackGsiListener::start(handler, GsiListenerConfig{});
//   if (!listener) return listener.error();             // Bind or Spawn
//   std::string uri = "http://" + listener->local_addr_text() + listener->path();
//   ...
//   if (listener->stop() == GsiListenerError::StopTimeout) { /* a later stop finishes */ }
//
// One acceptor thread ("kova-gsi-accept") takes connections and queues them
// for one worker thread ("kova-gsi-worker"), which reads one request (see
// read_request), calls the handler and replies. A full queue is answered 503
// at once, unread. The listener writes no log.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "kova/games/games.h"

namespace kova::games_native {

struct GsiListenerConfig {
  std::string path = "/kova/gsi/v1";  // the only request target served
  std::uint64_t max_body_bytes = 65536;
  std::uint64_t max_header_bytes = 8192;
  std::uint64_t max_headers = 32;
  std::uint64_t read_timeout_ms = 2000;   // for one whole request
  std::uint64_t write_timeout_ms = 2000;  // 0: none
  std::uint64_t queue_capacity = 64;      // 0 is taken as 1
  std::uint64_t stop_timeout_ms = 3000;
};

enum class GsiListenerError : std::uint8_t { Bind, Spawn, StopTimeout };

// The handler's answers, each with its reply.
enum class GsiIngestOutcome : std::uint8_t {
  Unauthorized,     // 401 Unauthorized
  Conflict,         // 409 Conflict
  TooManyRequests,  // 429 Too Many Requests
  BadRequest,       // 400 Bad Request
  Accepted,         // 204 No Content
};

// Why a request was refused before reaching the handler.
enum class GsiRequestRefusal : std::uint8_t {
  MethodNotAllowed,       // 405
  PathNotAllowed,         // 404
  ContentTypeNotAllowed,  // 415
  HeaderTooLarge,         // 431
  BodyTooLarge,           // 413
  ReadTimeout,            // 408
  QueueOverflow,          // 503, the acceptor's only
  ListenerClosed,         // 503
  MalformedRequest,       // 400
};

// The outcome a handler gives for a payload the ingest refused:
// "rate_limited" TooManyRequests; "missing_auth" and "invalid_token"
// Unauthorized; "duplicate_payload" and "out_of_order_sequence" Conflict;
// every other refusal BadRequest.
[[nodiscard]] GsiIngestOutcome gsi_outcome_of(games::GsiRefusal refusal) noexcept;

// The whole reply: "HTTP/1.1 <code> <reason>\r\nContent-Length: 0\r\n
// Connection: close\r\n\r\n".
[[nodiscard]] std::string gsi_reply(GsiIngestOutcome outcome);
[[nodiscard]] std::string gsi_reply(GsiRequestRefusal refusal);

// Receives request bodies on the listener's worker thread, one at a time.
// Shared with the caller's threads, so implementations must be thread-safe.
class GsiIngestHandler {
 public:
  virtual ~GsiIngestHandler() = default;
  // `body` is exactly the request body (0 to max_body_bytes bytes). May block.
  [[nodiscard]] virtual GsiIngestOutcome ingest(std::string body) = 0;
};

// Reads one HTTP/1.x request from the connected blocking stream `fd`: a
// "POST" to config.path with a JSON content type and a "content-length"
// within the limits, all of it before read_timeout_ms from the call. Sets
// the stream's receive time-out before every read; a false `running` before
// a read gives ListenerClosed. Never writes to the stream.
[[nodiscard]] std::expected<std::string, GsiRequestRefusal> read_request(
    int fd, const GsiListenerConfig& config, const std::atomic<bool>& running);

class LoopbackGsiListener {
 public:
  [[nodiscard]] static std::expected<LoopbackGsiListener, GsiListenerError> start(
      std::shared_ptr<GsiIngestHandler> handler, GsiListenerConfig config);

  LoopbackGsiListener(LoopbackGsiListener&&) noexcept;
  LoopbackGsiListener& operator=(LoopbackGsiListener&&) = delete;
  LoopbackGsiListener(const LoopbackGsiListener&) = delete;
  LoopbackGsiListener& operator=(const LoopbackGsiListener&) = delete;
  // Stops; threads that did not finish are detached, never joined.
  ~LoopbackGsiListener();

  // Wakes the acceptor, closes the work queue (connections still queued are
  // closed unanswered) and waits up to stop_timeout_ms for both threads.
  // StopTimeout leaves the threads to finish by themselves; a later stop
  // waits again. After a complete stop it succeeds at once.
  [[nodiscard]] std::expected<void, GsiListenerError> stop();

  [[nodiscard]] const sockaddr_storage& local_addr() const noexcept;
  // "127.0.0.1:49152" or "[::1]:49152".
  [[nodiscard]] std::string local_addr_text() const;
  [[nodiscard]] std::uint16_t port() const noexcept;
  [[nodiscard]] const std::string& path() const noexcept;

  struct State;

 private:
  explicit LoopbackGsiListener(std::unique_ptr<State> state) noexcept;
  std::unique_ptr<State> state_;
};

}  // namespace kova::games_native
