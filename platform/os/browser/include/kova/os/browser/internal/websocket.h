// A WebSocket client (RFC 6455) over a loopback TCP stream that the caller
// opened: the client handshake, masked frames out, and whole messages in
// (text and binary messages reassembled from their continuation frames,
// control frames as messages of their own). No extension, no subprotocol.
//
//   auto socket = connect_loopback(port, 2s);
//   auto ws = WebSocket::handshake(std::move(*socket), "ws://127.0.0.1:9222/devtools/page/A",
//                                  {.max_message = 2 << 20, .max_frame = 2 << 20});
//   ws->send_text(R"({"id":1,...})");
//   auto message = ws->read();
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kova/os/file.h"

namespace kova::os::browser::internal {

enum class WebSocketError : std::uint8_t {
  Connect,    // no TCP connection within the time-out
  Io,         // a read or write failed
  Timeout,    // a read or write passed the socket's time-out
  Closed,     // the peer closed the stream, or its close frame was read before
  Handshake,  // the server's answer is not a valid upgrade for our key
  Protocol,   // a frame breaks RFC 6455 (masked by the server, bad opcode, ...)
  TooLarge,   // a frame or message passed its limit
};

// Opens a TCP connection to 127.0.0.1:`port` within `timeout`, and sets
// read and write time-outs of `timeout` on it.
[[nodiscard]] std::expected<UniqueFd, WebSocketError> connect_loopback(
    std::uint16_t port, std::chrono::milliseconds timeout);

class WebSocket {
 public:
  struct Limits {
    std::size_t max_message = 2097152;
    std::size_t max_frame = 2097152;
  };
  enum class Kind : std::uint8_t { Text, Binary, Ping, Pong, Close };
  struct Message {
    Kind kind = Kind::Text;
    std::string data;
  };

  // Performs the client handshake for `url` ("ws://host:port/path") over
  // `socket`.
  [[nodiscard]] static std::expected<WebSocket, WebSocketError> handshake(UniqueFd socket,
                                                                          std::string_view url,
                                                                          Limits limits);

  // Sends `text` as one masked text frame.
  [[nodiscard]] std::expected<void, WebSocketError> send_text(std::string_view text);

  // Reads the next message. A ping is answered with a pong before it is
  // returned; a close frame is answered with a close frame, and every later
  // read fails with Closed.
  [[nodiscard]] std::expected<Message, WebSocketError> read();

 private:
  WebSocket(UniqueFd socket, Limits limits, std::string pending)
      : socket_(std::move(socket)), limits_(limits), pending_(std::move(pending)) {}
  [[nodiscard]] std::expected<void, WebSocketError> send_frame(std::uint8_t opcode,
                                                               std::string_view payload);
  // Ensures that `count` bytes are pending.
  [[nodiscard]] std::expected<void, WebSocketError> fill(std::size_t count);

  UniqueFd socket_;
  Limits limits_;
  std::string pending_;  // bytes read but not yet taken
  // A data message whose later frames have not arrived yet (control frames
  // may come between them); its opcode is 0 when there is none.
  std::string partial_;
  std::uint8_t partial_opcode_ = 0;
  bool closed_ = false;
};

}  // namespace kova::os::browser::internal
