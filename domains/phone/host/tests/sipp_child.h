// sip-tester (sipp) as a child process playing an outside SIP peer on
// loopback, with its message trace in a folder of its own.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "kova/testkit/files.h"
#include "kova/testkit/temp_dir.h"
#include "kova_test_paths.h"

extern char** environ;

namespace kova::phone_host::testing {

inline std::uint16_t sipp_free_port() {
  asio::io_context io;
  asio::ip::udp::socket s(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return s.local_endpoint().port();
}

class SippChild {
 public:
  // `extra`: further sipp options, such as "-rtp_echo"; `address`: the
  // loopback address it listens on.
  SippChild(const std::string& scenario, std::uint16_t port, std::vector<std::string> extra = {},
            std::string address = "127.0.0.1") {
    std::vector<std::string> args = {
        KOVA_SIPP,
        "-sf",
        (std::filesystem::path(KOVA_PHONE_HOST_SCENARIOS) / scenario).string(),
        "-i",
        std::move(address),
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
    posix_spawn_file_actions_addopen(&actions, 2, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    spawned_ = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~SippChild() {
    if (!spawned_) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  SippChild(const SippChild&) = delete;
  SippChild& operator=(const SippChild&) = delete;
  [[nodiscard]] bool spawned() const { return spawned_; }
  [[nodiscard]] std::string messages() const {
    return testkit::read_file(dir_.path() / "messages.log") +
           testkit::read_file(dir_.path() / "stdout.log");
  }

 private:
  testkit::TempDir dir_;
  pid_t pid_ = 0;
  bool spawned_ = false;
};

}  // namespace kova::phone_host::testing
