// sip-tester (sipp) as a child process playing an outside SIP peer on
// loopback, with its message trace in a folder of its own.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kova/testkit/files.h"
#include "kova/testkit/temp_dir.h"
#include "kova_test_paths.h"

extern char** environ;

namespace kova::phone_host::testing {

// sipp binds its SIP port and two media ports beside it: the audio echo two
// above and the video echo four above. Any of them taken ends it at once.
inline constexpr std::array<std::uint16_t, 3> kSippPortOffsets = {0, 2, 4};

// A SIP port on IPv4 `address` whose media ports are free too; 0 when none is.
inline std::uint16_t sipp_free_port(const std::string& address = "127.0.0.1") {
  asio::io_context io;
  const asio::ip::address at = asio::ip::make_address(address);
  for (int tries = 0; tries < 100; ++tries) {
    asio::ip::udp::socket first(io, asio::ip::udp::endpoint(at, 0));
    const std::uint16_t port = first.local_endpoint().port();
    if (port > 65535 - kSippPortOffsets.back()) continue;
    bool free = true;
    std::vector<asio::ip::udp::socket> held;
    for (const std::uint16_t offset : kSippPortOffsets) {
      if (offset == 0) continue;
      asio::error_code failed;
      asio::ip::udp::socket& s = held.emplace_back(io);
      s.open(asio::ip::udp::v4(), failed);
      if (!failed) s.bind(asio::ip::udp::endpoint(at, port + offset), failed);
      free = free && !failed;
    }
    if (free) return port;
  }
  return 0;
}

// Whether process `pid` holds a UDP socket bound to `address`:`port` for
// each port, by the kernel's socket table and the process's descriptors.
inline bool process_holds_udp_ports(pid_t pid, const std::string& address,
                                    const std::vector<std::uint16_t>& ports) {
  in_addr raw{};
  if (::inet_pton(AF_INET, address.c_str(), &raw) != 1) return false;
  std::vector<std::string> wanted;
  for (const std::uint16_t port : ports) {
    char local[16];
    std::snprintf(local, sizeof local, "%08X:%04X", raw.s_addr, port);
    wanted.emplace_back(local);
  }
  std::vector<std::string> inodes(ports.size());
  std::istringstream table(testkit::read_file("/proc/net/udp"));
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    for (std::size_t k = 0; k < wanted.size(); ++k) {
      if (local == wanted[k]) inodes[k] = "socket:[" + inode + "]";
    }
  }
  std::vector<bool> held(ports.size(), false);
  std::error_code failed;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (std::filesystem::directory_iterator fd(fds, failed), end; !failed && fd != end;
       fd.increment(failed)) {
    std::error_code unreadable;
    const std::filesystem::path target = std::filesystem::read_symlink(fd->path(), unreadable);
    for (std::size_t k = 0; k < inodes.size(); ++k) {
      if (!unreadable && !inodes[k].empty() && target.string() == inodes[k]) held[k] = true;
    }
  }
  return std::all_of(held.begin(), held.end(), [](bool b) { return b; });
}

class SippChild {
 public:
  // `extra`: further sipp options, such as "-rtp_echo"; `address`: the
  // loopback address it listens on.
  SippChild(const std::string& scenario, std::uint16_t port, std::vector<std::string> extra = {},
            std::string address = "127.0.0.1")
      : port_(port), address_(std::move(address)) {
    std::vector<std::string> args = {
        KOVA_SIPP,
        "-sf",
        (std::filesystem::path(KOVA_PHONE_HOST_SCENARIOS) / scenario).string(),
        "-i",
        address_,
        "-p",
        std::to_string(port),
        "-mp",
        std::to_string(port + 2),
        "-nostdin",
        "-trace_msg",
        "-message_file",
        (dir_.path() / "messages.log").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = (dir_.path() / "stdout.log").string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // One file description for both, so that what sipp says on the way out
    // (a port it could not bind) is not written over by its screens.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    running_ = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // A datagram sent before sipp binds its port is lost, and sipp ends at
    // once when a media port is taken: it is up once it holds all of them.
    std::vector<std::uint16_t> ports;
    for (const std::uint16_t offset : kSippPortOffsets) ports.push_back(port + offset);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (running_ && std::chrono::steady_clock::now() < until) {
      listening_ = process_holds_udp_ports(pid_, address_, ports);
      if (listening_) break;
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        running_ = false;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }
  ~SippChild() {
    if (!running_) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  SippChild(const SippChild&) = delete;
  SippChild& operator=(const SippChild&) = delete;
  // sipp runs and holds its ports.
  [[nodiscard]] bool spawned() const { return listening_; }
  // sipp ended before it held its ports.
  [[nodiscard]] bool ended() const { return !running_; }
  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] std::string messages() const {
    return testkit::read_file(dir_.path() / "messages.log") +
           testkit::read_file(dir_.path() / "stdout.log");
  }

 private:
  std::uint16_t port_;
  std::string address_;
  testkit::TempDir dir_;
  pid_t pid_ = 0;
  bool running_ = false;
  bool listening_ = false;
};

// sipp playing `scenario` on free ports of 127.0.0.1. Ports another process
// takes between their choice and sipp's binding are chosen again; the last
// try is returned whatever became of it.
inline std::unique_ptr<SippChild> sipp_on_free_ports(const std::string& scenario,
                                                     const std::vector<std::string>& extra = {}) {
  std::unique_ptr<SippChild> child;
  for (int tries = 0; tries < 5 && !(child && child->spawned()); ++tries) {
    child = std::make_unique<SippChild>(scenario, sipp_free_port(), extra);
    if (!child->ended()) break;
  }
  return child;
}

}  // namespace kova::phone_host::testing
