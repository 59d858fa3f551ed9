// NodeLink: the app's client of the daemon's socket, one per connection.
//
//   auto link = NodeLink::connect(door.address, [&] { loop.post(drain); });
//   if (!link) ...;                                  // LinkFailure
//   auto id = (*link)->send(Request{Request::Hello{2, ClientKind::Mac, door.token}});  // 1
//   while (auto message = (*link)->take()) apply(*message);
//   if ((*link)->ended()) reconnect();
//
// Requests are framed at once and written in order by the link's writer
// thread "kova.node.write"; ids count from 1 and a failed send takes none.
// The reader thread "kova.node.read" cuts and decodes frames
// (wire::read_node_frame: every frame yields one message) into a buffer of
// at most 64 messages and calls `notify` after each one and once at the end.
//
// Limits: 16 frames may wait for the writer, together at most 4194308
// bytes. A frame not written within 2 s (each blocking write gives up after
// the 1 s send time-out), a failed write, an over-long frame header, a full
// message buffer or the daemon's end of file close the link; the buffered
// messages are still taken, then `ended` is true. Writes never raise
// SIGPIPE. Nothing is retried here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kova/wire/client.h"
#include "kova/wire/request.h"

namespace kova::link {

// The most frames, and bytes, waiting for the writer.
inline constexpr std::size_t kMaxQueuedFrames = 16;
inline constexpr std::size_t kMaxQueuedBytes = 4194308;
// The most decoded messages waiting for the consumer.
inline constexpr std::size_t kMaxBufferedMessages = 64;
// The longest socket path.
inline constexpr std::size_t kMaxAddressLen = 103;

// Why a link could not be made.
struct LinkFailure {
  enum class Kind : std::uint8_t {
    Connect,  // creating or connecting the socket failed (`error` holds errno)
    Address,  // the path is longer than kMaxAddressLen bytes
  };
  Kind kind = Kind::Connect;
  int error = 0;
  friend bool operator==(const LinkFailure&, const LinkFailure&) = default;
};

enum class SendFailure : std::uint8_t {
  Write,    // the link is closed, or the writer's queue is full
  TooLong,  // the request's envelope is longer than the largest frame
};

// The connection as the session uses it; NodeLink is the real one.
class Link {
 public:
  virtual ~Link() = default;
  // Queues the request with the next id and returns the id.
  [[nodiscard]] virtual std::expected<std::uint64_t, SendFailure> send(
      const wire::Request& request) = 0;
  // Shuts the connection down once; later calls do nothing. Any thread.
  virtual void close() = 0;
  // The next buffered message, or none.
  [[nodiscard]] virtual std::optional<wire::Incoming> take() = 0;
  // Whether the stream has ended and every buffered message was taken.
  [[nodiscard]] virtual bool ended() = 0;
};

// The frame of one client message: header and envelope, or TooLong.
[[nodiscard]] std::expected<std::string, SendFailure> client_frame(
    const wire::ClientMessage& message);

class NodeLink final : public Link {
 public:
  using Notify = std::function<void()>;

  // Connects to the Unix socket at `path` and adopts it.
  [[nodiscard]] static std::expected<std::unique_ptr<NodeLink>, LinkFailure> connect(
      const std::string& path, Notify notify);
  // Adopts a connected stream socket (owned from now on); never fails.
  [[nodiscard]] static std::unique_ptr<NodeLink> adopt(int fd, Notify notify);

  NodeLink(const NodeLink&) = delete;
  NodeLink& operator=(const NodeLink&) = delete;
  // Closes the link, joins its threads and closes the descriptor.
  ~NodeLink() override;

  [[nodiscard]] std::expected<std::uint64_t, SendFailure> send(
      const wire::Request& request) override;
  void close() override;
  [[nodiscard]] std::optional<wire::Incoming> take() override;
  [[nodiscard]] bool ended() override;

  // Frames waiting for the writer (tests).
  [[nodiscard]] std::size_t queued_frames();

 private:
  struct State;
  explicit NodeLink(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace kova::link
