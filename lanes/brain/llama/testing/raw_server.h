// A raw loopback socket server for the tests of the brain's own HTTP
// clients: it answers scripted bytes and records the request as it came.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

namespace llama_raw_server {

using namespace std::chrono_literals;

// Accepts one connection, reads the request head and its declared body,
// writes `answer` (in pieces split at "|PAUSE|", 50 ms apart), then closes
// unless told to stall.
class RawServer {
 public:
  explicit RawServer(std::string answer, bool stall = false)
      : answer_(std::move(answer)), stall_(stall) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    (void)::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    (void)::listen(listener_, 4);
    thread_ = std::thread([this] { serve(); });
  }
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;
  ~RawServer() {
    done_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] const std::string& request() {
    thread_.join();
    thread_ = std::thread([] {});
    return request_;
  }

 private:
  void serve() {
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    char buffer[4096];
    std::size_t want = std::string::npos;
    while (want == std::string::npos || request_.size() < want) {
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request_.append(buffer, static_cast<std::size_t>(got));
      const std::size_t end = request_.find("\r\n\r\n");
      if (end != std::string::npos && want == std::string::npos) {
        const std::size_t cl = request_.find("Content-Length: ");
        want = end + 4 + (cl < end ? std::stoul(request_.substr(cl + 16)) : 0);
      }
    }
    std::string_view rest = answer_;
    while (!rest.empty()) {
      const std::size_t pause = rest.find("|PAUSE|");
      (void)::send(fd, rest.data(), std::min(pause, rest.size()), MSG_NOSIGNAL);
      if (pause == std::string_view::npos) break;
      rest.remove_prefix(pause + 7);
      std::this_thread::sleep_for(50ms);
    }
    while (stall_ && !done_) std::this_thread::sleep_for(10ms);
    ::close(fd);
  }

  std::string answer_;
  bool stall_;
  std::atomic<bool> done_ = false;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::string request_;
  std::thread thread_;
};

}  // namespace llama_raw_server
