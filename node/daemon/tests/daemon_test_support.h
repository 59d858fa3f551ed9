// Helpers of the end-to-end tests: a daemon process on a temporary data
// folder, its door, and a blocking client of its socket. Every wait is
// bounded (kWait); nothing here asserts on time.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "kova/json/value.h"
#include "kova/wire/envelope.h"
#include "kova/wire/request.h"

namespace kova::daemon::testing {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The most any test waits for something to happen.
inline constexpr std::chrono::milliseconds kWait{10000};

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The permission bits of `path` itself (links not followed); -1 when missing.
inline int mode_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return -1;
  return static_cast<int>(info.st_mode & 07777);
}

inline bool is_socket_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

inline bool path_exists(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// One daemon process. A process still running when the object goes is killed.
class DaemonProcess {
 public:
  // Starts `program` with a clean environment: KOVA_DESKTOP_DATA_DIR and HOME
  // name `data_dir`, the sanitizer options are passed on, and `extra`
  // ("NAME=value") is added. An empty `data_dir` leaves the variable out.
  // The program starts in `cwd`, or in this process's current folder.
  DaemonProcess(const std::string& program, const std::filesystem::path& data_dir,
                std::vector<std::string> extra = {}, const std::filesystem::path& cwd = {}) {
    std::vector<std::string> env = std::move(extra);
    if (!data_dir.empty()) {
      env.push_back("KOVA_DESKTOP_DATA_DIR=" + data_dir.string());
      env.push_back("HOME=" + data_dir.string());
    }
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "PATH"}) {
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    if (::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  DaemonProcess(const DaemonProcess&) = delete;
  DaemonProcess& operator=(const DaemonProcess&) = delete;
  ~DaemonProcess() { kill(); }

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] bool started() const { return pid_ > 0; }

  // The exit status once the process has ended within `limit`; none while it
  // runs, and 128 + the signal number when a signal ended it.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = kWait) {
    if (status_) return status_;
    if (pid_ <= 0) return std::nullopt;
    const auto deadline = Clock::now() + limit;
    for (;;) {
      int raw = 0;
      const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
      if (done == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return status_;
      }
      if (done < 0 || Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(5ms);
    }
  }

  // Ends the process at once, as a crash or a kill would, and reaps it.
  void kill() {
    if (pid_ <= 0 || status_) return;
    ::kill(pid_, SIGKILL);
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
    status_ = 128 + SIGKILL;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// What "door.json" says.
struct Door {
  std::string text;
  std::string address;
  std::string token;
  std::string node;
  std::uint64_t pid = 0;
  std::uint64_t protocol = 0;
};

// Reads `door_path` once it holds the whole door of process `pid`, waiting
// up to `limit` (a door left by an earlier run does not count).
inline std::optional<Door> wait_for_door(const std::filesystem::path& door_path, pid_t pid,
                                         std::chrono::milliseconds limit = kWait) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (path_exists(door_path)) {
      Door door;
      door.text = read_text(door_path);
      auto value = json::parse_json(door.text);
      if (value && value->kind() == json::JsonValue::Kind::Object) {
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
        if (door.pid == static_cast<std::uint64_t>(pid)) return door;
      }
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

}  // namespace kova::daemon::testing
