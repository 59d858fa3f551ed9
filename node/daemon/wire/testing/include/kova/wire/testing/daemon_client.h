// A blocking client of the daemon's socket for tests and benchmarks: the
// frames (a 4-byte little-endian length, then the payload), the door file
// the daemon publishes, and the requests a connection starts with. Every
// wait is bounded by the caller's limit; nothing here asserts.
//
//   auto door = wait_for_door(data_dir / "kovad" / "door.json", pid);
//   Client client(door->address);
//   client.send(1, hello(door->token));
//   client.next();  // {"kind":"welcome",...}
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "kova/json/value.h"
#include "kova/testkit/files.h"
#include "kova/wire/envelope.h"
#include "kova/wire/request.h"

namespace kova::wire::testing {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The most a client waits for something to happen unless told otherwise.
inline constexpr std::chrono::milliseconds kWait{10000};

// What "door.json" says.
struct Door {
  std::string text;
  std::string address;
  std::string token;
  std::string node;
  std::uint64_t pid = 0;
  std::uint64_t protocol = 0;
};

// The door at `door_path` as it reads now; none while it is missing or not
// yet whole.
inline std::optional<Door> read_door(const std::filesystem::path& door_path) {
  Door door;
  door.text = testkit::read_file(door_path);
  auto value = json::parse_json(door.text);
  if (!value || value->kind() != json::JsonValue::Kind::Object) return std::nullopt;
  const auto text_of = [&](std::string_view key) -> std::string {
    const json::JsonValue* v = value->find(key);
    return v && v->kind() == json::JsonValue::Kind::String ? v->as_string() : std::string();
  };
  const auto number_of = [&](std::string_view key) -> std::uint64_t {
    const json::JsonValue* v = value->find(key);
    return v && v->kind() == json::JsonValue::Kind::U64 ? v->as_u64() : 0;
  };
  door.address = text_of("address");
  door.token = text_of("token");
  door.node = text_of("node");
  door.pid = number_of("pid");
  door.protocol = number_of("protocol");
  return door;
}

// Reads `door_path` once it holds the whole door of process `pid`, waiting
// up to `limit` (a door left by an earlier run does not count).
inline std::optional<Door> wait_for_door(const std::filesystem::path& door_path, pid_t pid,
                                         std::chrono::milliseconds limit = kWait) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (auto door = read_door(door_path); door && door->pid == static_cast<std::uint64_t>(pid)) {
      return door;
    }
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

// The bytes of one frame around `payload`.
inline std::string frame_bytes(std::string_view payload) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  std::string out{static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff),
                  static_cast<char>((n >> 16) & 0xff), static_cast<char>((n >> 24) & 0xff)};
  out.append(payload);
  return out;
}

// A client payload for one request.
inline std::string envelope(std::uint64_t id, wire::Request request) {
  return wire::write_client_envelope(wire::ClientMessage{.id = id, .request = std::move(request)});
}

inline wire::Request hello(std::string token, std::uint32_t protocol = 2) {
  return wire::Request{wire::Request::Hello{
      .protocol = protocol, .client = wire::ClientKind::Test, .token = std::move(token)}};
}
inline wire::Request say(std::string text) {
  return wire::Request{wire::Request::Say{.text = std::move(text), .origin = wire::Origin::Typed}};
}
inline wire::Request resume(std::uint64_t after) {
  return wire::Request{wire::Request::Resume{.after = after}};
}
inline wire::Request quit() {
  return wire::Request{wire::Request::Quit{}};
}

// The body of a daemon payload: the text between {"version":2,"body": and
// the final }, so that expectations read as the message itself.
inline std::string body_of(std::string_view payload) {
  constexpr std::string_view kHead = R"({"version":2,"body":)";
  if (!payload.starts_with(kHead) || !payload.ends_with('}'))
    return "not an envelope: " + std::string(payload);
  return std::string(payload.substr(kHead.size(), payload.size() - kHead.size() - 1));
}

// A blocking client of the daemon's socket.
class Client {
 public:
  enum class Outcome { Frame, Eof, Timeout, Error };
  struct Received {
    Outcome outcome = Outcome::Error;
    std::string payload;
  };

  // Adopts a connected stream socket (one end of a socketpair, say).
  explicit Client(int fd) : fd_(fd) {}
  explicit Client(const std::string& address, int receive_buffer = 0) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    if (receive_buffer > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, address.data(), std::min(address.size(), sizeof addr.sun_path - 1));
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  Client(Client&& other) noexcept : fd_(std::exchange(other.fd_, -1)), in_(std::move(other.in_)) {}
  ~Client() { close(); }

  [[nodiscard]] bool connected() const { return fd_ >= 0; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // Writes all of `bytes`; false when the daemon no longer takes them.
  bool send_raw(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  bool send_frame(std::string_view payload) { return send_raw(frame_bytes(payload)); }
  bool send(std::uint64_t id, wire::Request request) {
    return send_frame(envelope(id, std::move(request)));
  }

  // The next whole frame, the daemon's end of stream, or nothing within `limit`.
  Received receive(std::chrono::milliseconds limit = kWait) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      if (in_.size() >= 4) {
        const auto* p = reinterpret_cast<const unsigned char*>(in_.data());
        const std::size_t n = p[0] | (p[1] << 8) | (p[2] << 16) | (std::size_t{p[3]} << 24);
        if (in_.size() >= 4 + n) {
          Received got{Outcome::Frame, in_.substr(4, n)};
          in_.erase(0, 4 + n);
          return got;
        }
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return {Outcome::Timeout, {}};
      pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return {Outcome::Error, {}};
      if (ready == 0) continue;
      char buffer[65536];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return {Outcome::Error, {}};
      if (n == 0) return {in_.empty() ? Outcome::Eof : Outcome::Error, {}};
      in_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // The payload of the next frame; none at the end of the stream, on an
  // error or when nothing whole arrives within `limit`.
  std::optional<std::string> payload(std::chrono::milliseconds limit = kWait) {
    Received got = receive(limit);
    if (got.outcome != Outcome::Frame) return std::nullopt;
    return std::move(got.payload);
  }

  // The body of the next frame (see body_of), or a text naming what came instead.
  std::string next(std::chrono::milliseconds limit = kWait) {
    Received got = receive(limit);
    switch (got.outcome) {
      case Outcome::Frame:
        return body_of(got.payload);
      case Outcome::Eof:
        return "<end of stream>";
      case Outcome::Timeout:
        return "<nothing within the wait>";
      case Outcome::Error:
        return "<receive error>";
    }
    return "<?>";
  }

  // Says hello with `token`; true when "welcome" came back within `limit`.
  bool greet(std::string token, std::chrono::milliseconds limit = kWait) {
    if (!send(1, hello(std::move(token)))) return false;
    const Received got = receive(limit);
    return got.outcome == Outcome::Frame &&
           body_of(got.payload).starts_with(R"({"kind":"welcome")");
  }

  // Reads and drops whatever arrives until the daemon closes the stream
  // (true), or nothing more within `limit` (false).
  bool drain_to_eof(std::chrono::milliseconds limit = kWait) {
    in_.clear();
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[65536];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n == 0) return true;
      if (n < 0 && errno != EINTR) return errno == ECONNRESET;
    }
    return false;
  }

 private:
  int fd_ = -1;
  std::string in_;
};

}  // namespace kova::wire::testing
