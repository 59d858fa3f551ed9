#include "kova/os/browser/internal/websocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "kova/base/ascii.h"
#include "kova/base/base64.h"
#include "kova/base/random.h"
#include "kova/base/sha.h"
#include "kova/base/utf8.h"

namespace kova::os::browser::internal {

namespace {

constexpr std::string_view kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::size_t kMaxHandshakeAnswer = 16384;

constexpr std::uint8_t kContinuation = 0x0;
constexpr std::uint8_t kText = 0x1;
constexpr std::uint8_t kBinary = 0x2;
constexpr std::uint8_t kClose = 0x8;
constexpr std::uint8_t kPing = 0x9;
constexpr std::uint8_t kPong = 0xA;

WebSocketError errno_error(int code) {
  return code == EAGAIN || code == EWOULDBLOCK ? WebSocketError::Timeout : WebSocketError::Io;
}

std::expected<void, WebSocketError> send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_error(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}


std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Whether a comma-separated header value holds `token` (case-insensitive).
bool has_token(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    if (base::iequals_ascii(trim_spaces(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

// Checks the server's answer head (up to its blank line) to our key.
bool valid_upgrade(std::string_view head, std::string_view key) {
  const std::size_t first_end = head.find("\r\n");
  const std::string_view status_line = head.substr(0, first_end);
  if (!status_line.starts_with("HTTP/1.1 101")) return false;
  if (status_line.size() > 12 && status_line[12] != ' ') return false;
  bool upgrade = false;
  bool connection = false;
  bool accept = false;
  const std::string expected =
      base::base64_encode(base::sha1(std::string(key) + std::string(kWebSocketGuid)));
  std::string_view rest = head.substr(first_end + 2);
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim_spaces(line.substr(colon + 1));
    if (base::iequals_ascii(name, "Upgrade")) upgrade = base::iequals_ascii(value, "websocket");
    if (base::iequals_ascii(name, "Connection")) connection = has_token(value, "Upgrade");
    if (base::iequals_ascii(name, "Sec-WebSocket-Accept")) accept = value == expected;
    // An extension or subprotocol we did not ask for cannot be spoken.
    if (base::iequals_ascii(name, "Sec-WebSocket-Extensions") ||
        base::iequals_ascii(name, "Sec-WebSocket-Protocol")) {
      return false;
    }
  }
  return upgrade && connection && accept;
}

}  // namespace

std::expected<UniqueFd, WebSocketError> connect_loopback(std::uint16_t port,
                                                         std::chrono::milliseconds timeout) {
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.valid()) return std::unexpected(WebSocketError::Connect);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return std::unexpected(WebSocketError::Connect);
    pollfd waiting{.fd = socket.get(), .events = POLLOUT, .revents = 0};
    int ready = 0;
    do {
      ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return std::unexpected(WebSocketError::Connect);
    int failure = 0;
    socklen_t length = sizeof failure;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &failure, &length) != 0 || failure != 0) {
      return std::unexpected(WebSocketError::Connect);
    }
  }
  const int flags = ::fcntl(socket.get(), F_GETFL);
  if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return std::unexpected(WebSocketError::Connect);
  }
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  limit.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
      ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) {
    return std::unexpected(WebSocketError::Connect);
  }
  const int on = 1;
  (void)::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return socket;
}

std::expected<WebSocket, WebSocketError> WebSocket::handshake(UniqueFd socket, std::string_view url,
                                                              Limits limits) {
  if (!url.starts_with("ws://")) return std::unexpected(WebSocketError::Handshake);
  const std::string_view rest = url.substr(5);
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view target = slash == std::string_view::npos ? "/" : rest.substr(slash);
  if (authority.empty()) return std::unexpected(WebSocketError::Handshake);
  std::array<std::uint8_t, 16> nonce{};
  base::fill_random(nonce);
  const std::string key = base::base64_encode(nonce);
  std::string request;
  request.append("GET ").append(target).append(" HTTP/1.1\r\n");
  request.append("Host: ").append(authority).append("\r\n");
  request.append("Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n");
  request.append("Sec-WebSocket-Key: ").append(key).append("\r\n\r\n");
  if (auto sent = send_all(socket.get(), request); !sent) return std::unexpected(sent.error());
  std::string answer;
  std::size_t head_end = std::string::npos;
  while ((head_end = answer.find("\r\n\r\n")) == std::string::npos) {
    if (answer.size() > kMaxHandshakeAnswer) return std::unexpected(WebSocketError::Handshake);
    char buffer[4096];
    const ssize_t got = ::recv(socket.get(), buffer, sizeof buffer, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_error(errno));
    }
    if (got == 0) return std::unexpected(WebSocketError::Closed);
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  if (!valid_upgrade(std::string_view(answer).substr(0, head_end + 2), key)) {
    return std::unexpected(WebSocketError::Handshake);
  }
  return WebSocket(std::move(socket), limits, answer.substr(head_end + 4));
}

std::expected<void, WebSocketError> WebSocket::send_frame(std::uint8_t opcode,
                                                          std::string_view payload) {
  std::string frame;
  frame.reserve(payload.size() + 14);
  frame.push_back(static_cast<char>(0x80 | opcode));
  if (payload.size() < 126) {
    frame.push_back(static_cast<char>(0x80 | payload.size()));
  } else if (payload.size() <= 0xFFFF) {
    frame.push_back(static_cast<char>(0x80 | 126));
    frame.push_back(static_cast<char>(payload.size() >> 8));
    frame.push_back(static_cast<char>(payload.size() & 0xFF));
  } else {
    frame.push_back(static_cast<char>(0x80 | 127));
    for (int shift = 56; shift >= 0; shift -= 8) {
      frame.push_back(
          static_cast<char>((static_cast<std::uint64_t>(payload.size()) >> shift) & 0xFF));
    }
  }
  std::array<std::uint8_t, 4> mask{};
  base::fill_random(mask);
  for (const std::uint8_t byte : mask) frame.push_back(static_cast<char>(byte));
  for (std::size_t i = 0; i < payload.size(); ++i) {
    frame.push_back(static_cast<char>(static_cast<std::uint8_t>(payload[i]) ^ mask[i % 4]));
  }
  return send_all(socket_.get(), frame);
}

std::expected<void, WebSocketError> WebSocket::send_text(std::string_view text) {
  if (closed_) return std::unexpected(WebSocketError::Closed);
  return send_frame(kText, text);
}

std::expected<void, WebSocketError> WebSocket::fill(std::size_t count) {
  while (pending_.size() < count) {
    char buffer[65536];
    const ssize_t got = ::recv(socket_.get(), buffer, sizeof buffer, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_error(errno));
    }
    if (got == 0) return std::unexpected(WebSocketError::Closed);
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
  return {};
}

std::expected<WebSocket::Message, WebSocketError> WebSocket::read() {
  if (closed_) return std::unexpected(WebSocketError::Closed);
  for (;;) {
    if (auto filled = fill(2); !filled) return std::unexpected(filled.error());
    const auto first = static_cast<std::uint8_t>(pending_[0]);
    const auto second = static_cast<std::uint8_t>(pending_[1]);
    const bool fin = (first & 0x80) != 0;
    const std::uint8_t opcode = first & 0x0F;
    // No extension was agreed, so the reserved bits stay clear; a server
    // never masks its frames.
    if ((first & 0x70) != 0 || (second & 0x80) != 0) {
      return std::unexpected(WebSocketError::Protocol);
    }
    std::size_t header = 2;
    std::uint64_t length = second & 0x7F;
    if (length == 126) {
      header = 4;
    } else if (length == 127) {
      header = 10;
    }
    if (auto filled = fill(header); !filled) return std::unexpected(filled.error());
    if (header > 2) {
      length = 0;
      for (std::size_t i = 2; i < header; ++i) {
        length = (length << 8) | static_cast<std::uint8_t>(pending_[i]);
      }
    }
    const bool control = (opcode & 0x08) != 0;
    if (control && (!fin || length > 125)) return std::unexpected(WebSocketError::Protocol);
    if (length > limits_.max_frame) return std::unexpected(WebSocketError::TooLarge);
    if (!control && partial_.size() + length > limits_.max_message) {
      return std::unexpected(WebSocketError::TooLarge);
    }
    if (auto filled = fill(header + static_cast<std::size_t>(length)); !filled) {
      return std::unexpected(filled.error());
    }
    std::string payload = pending_.substr(header, static_cast<std::size_t>(length));
    pending_.erase(0, header + static_cast<std::size_t>(length));
    switch (opcode) {
      case kPing:
        (void)send_frame(kPong, payload);
        return Message{Kind::Ping, std::move(payload)};
      case kPong:
        return Message{Kind::Pong, std::move(payload)};
      case kClose:
        closed_ = true;
        (void)send_frame(kClose, payload.substr(0, std::min<std::size_t>(payload.size(), 2)));
        return Message{Kind::Close, std::move(payload)};
      case kText:
      case kBinary:
        if (partial_opcode_ != 0) return std::unexpected(WebSocketError::Protocol);
        partial_opcode_ = opcode;
        break;
      case kContinuation:
        if (partial_opcode_ == 0) return std::unexpected(WebSocketError::Protocol);
        break;
      default:
        return std::unexpected(WebSocketError::Protocol);
    }
    partial_ += payload;
    if (!fin) continue;
    const Kind kind = partial_opcode_ == kText ? Kind::Text : Kind::Binary;
    std::string message = std::exchange(partial_, std::string());
    partial_opcode_ = 0;
    if (kind == Kind::Text && !base::utf8::is_valid(message)) {
      return std::unexpected(WebSocketError::Protocol);
    }
    return Message{kind, std::move(message)};
  }
}

}  // namespace kova::os::browser::internal
