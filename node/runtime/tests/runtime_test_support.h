// Test helpers of the node runtime: temporary folders, child processes and
// raw loopback lines.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "kova/testkit/files.h"
#include "kova/testkit/temp_dir.h"

extern char** environ;

namespace kova::node_runtime::testing {

using Clock = std::chrono::steady_clock;
// Generous bounds for waits on other processes: they end a test that hangs,
// they do not measure speed.
inline constexpr std::chrono::seconds kPatience{30};

using TempFolder = kova::testkit::TempDir;

inline std::string read_text(const std::filesystem::path& path) {
  return testkit::read_file(path);
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  (void)testkit::write_file(path, text);
}

// Waits until `fd` can be read or the deadline passes.
inline bool wait_readable(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// Reads one line (newline included) from `fd` before `deadline`; none at end
// of stream, on error or at the deadline. Reads byte by byte so nothing after
// the line is consumed.
inline std::optional<std::string> read_line_from(int fd, Clock::time_point deadline,
                                                 std::size_t limit = 4096) {
  std::string line;
  while (line.size() < limit) {
    if (!wait_readable(fd, deadline)) return std::nullopt;
    char byte = 0;
    const ssize_t got = ::read(fd, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    line += byte;
    if (byte == '\n') return line;
  }
  return line;
}

// Everything `fd` delivers until end of stream (a reset counts as the end),
// or none when the deadline passes first.
inline std::optional<std::string> read_to_end(int fd, Clock::time_point deadline) {
  std::string all;
  for (;;) {
    if (!wait_readable(fd, deadline)) return std::nullopt;
    char buffer[512];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return all;
    all.append(buffer, static_cast<std::size_t>(got));
  }
}

// A child process with pipes to its standard input and output. The child is
// always waited for: at destruction its input is closed, and a child that has
// not ended within kPatience is killed.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv,
               const std::vector<std::string>& extra_env = {}) {
    int in_pipe[2];
    int out_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) return;
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
      ::close(in_pipe[0]);
      ::close(in_pipe[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);

    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_storage;
    for (char** e = environ; *e != nullptr; ++e) env_storage.emplace_back(*e);
    for (const auto& e : extra_env) env_storage.push_back(e);
    std::vector<char*> env;
    for (auto& e : env_storage) env.push_back(e.data());
    env.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    if (spawned != 0) {
      ::close(in_pipe[1]);
      ::close(out_pipe[0]);
      return;
    }
    pid_ = pid;
    stdin_ = in_pipe[1];
    stdout_ = out_pipe[0];
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    close_input();
    if (pid_ > 0 && !status_) {
      if (!wait(kPatience)) {
        ::kill(pid_, SIGKILL);
        int ignored = 0;
        ::waitpid(pid_, &ignored, 0);
      }
    }
    if (stdout_ >= 0) ::close(stdout_);
  }

  [[nodiscard]] bool started() const { return pid_ > 0; }
  [[nodiscard]] int output_fd() const { return stdout_; }
  [[nodiscard]] pid_t pid() const { return pid_; }

  // The next line the child writes (without its newline), or none.
  std::optional<std::string> next_line(std::chrono::seconds patience = kPatience) {
    auto line = read_line_from(stdout_, Clock::now() + patience);
    if (line && !line->empty() && line->back() == '\n') line->pop_back();
    return line;
  }

  void close_input() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }

  // The exit status once the child has ended within `patience`; none otherwise
  // (and for a child killed by a signal: -signal).
  std::optional<int> wait(std::chrono::seconds patience = kPatience) {
    if (status_) return status_;
    const auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
      int raw = 0;
      const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
      if (done == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
        return status_;
      }
      if (done < 0 && errno != EINTR) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::optional<int> status_;
};

// A plain loopback TCP client or server socket for scripted peers.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }

  static Socket connect_to(std::uint16_t port) {
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      return Socket();
    }
    return s;
  }

  // A listener on 127.0.0.1 with a port of the system's choice.
  static Socket listen_loopback(std::uint16_t* port) {
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(s.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(s.fd_, 8) != 0 ||
        ::getsockname(s.fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return Socket();
    }
    *port = ntohs(address.sin_port);
    return s;
  }

  // The next connection, waiting at most kPatience.
  Socket accept_one() const {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(kPatience.count() * 1000)) <= 0) return Socket();
    return Socket(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
  }

  bool send_text(const std::string& text) const {
    std::size_t sent = 0;
    while (sent < text.size()) {
      const ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  std::optional<std::string> line() const { return read_line_from(fd_, Clock::now() + kPatience); }
  std::optional<std::string> rest() const { return read_to_end(fd_, Clock::now() + kPatience); }

 private:
  int fd_ = -1;
};

}  // namespace kova::node_runtime::testing
