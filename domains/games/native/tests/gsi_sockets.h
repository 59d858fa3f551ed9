// Loopback sockets for the listener's tests: connected pairs, a poster that
// speaks raw HTTP, and the threads the process runs.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "kova/os/file.h"

namespace kova::games_native::gsi_sockets {

// A connected TCP pair on 127.0.0.1: {client, server}.
inline std::pair<os::UniqueFd, os::UniqueFd> tcp_pair() {
  os::UniqueFd listening(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  (void)bind(listening.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  (void)listen(listening.get(), 1);
  (void)getsockname(listening.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  os::UniqueFd client(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  (void)connect(client.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  os::UniqueFd server(accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
  return {std::move(client), std::move(server)};
}

inline os::UniqueFd connect_to(std::uint16_t port) {
  os::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fd.reset();
  return fd;
}

inline void send_text(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Everything the peer sends until it closes (or `timeout_ms` of silence).
inline std::string read_all(int fd, int timeout_ms = 5000) {
  std::string out;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return out;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

inline bool has_data(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

inline std::string request(std::string_view body,
                           std::string_view content_type = "application/json",
                           std::string_view target = "/kova/gsi/v1") {
  return "POST " + std::string(target) +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + std::string(content_type) +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// Posts raw request bytes and returns the whole reply.
inline std::string post(std::uint16_t port, std::string_view bytes) {
  os::UniqueFd fd = connect_to(port);
  send_text(fd.get(), bytes);
  return read_all(fd.get());
}

// The names of the process's threads.
inline std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  closedir(dir);
  return names;
}

inline int gsi_threads() {
  int n = 0;
  for (const std::string& name : thread_names()) n += name.starts_with("kova-gsi-") ? 1 : 0;
  return n;
}

// The listener's threads once they number `expected`, or as many as there
// are after 5 s: a thread that was joined a moment ago is still listed
// until the kernel has reaped it.
inline int gsi_threads_once(int expected) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int n = gsi_threads();
  while (n != expected && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    n = gsi_threads();
  }
  return n;
}

}  // namespace kova::games_native::gsi_sockets
