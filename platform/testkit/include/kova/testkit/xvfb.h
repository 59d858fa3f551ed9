// An X server of the test's own (Xvfb, 1280 × 800 unless given another
// screen, 24 bits), stopped when dropped; its display name is empty when it
// could not be started.
//
//   const kova::testkit::Xvfb x;
//   ASSERT_FALSE(x.display().empty());   // ":99"
//   const kova::testkit::Xvfb small("1024x600");
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace kova::testkit {

class Xvfb {
 public:
  explicit Xvfb(const std::string& screen = "1280x800") {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    // -noreset: a server left by its last client resets, keyboard map and
    // all, and the map is set before the app connects.
    std::vector<std::string> args{"Xvfb", "-displayfd",   fd,          "-noreset", "-screen",
                                  "0",    screen + "x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (pid_ > 0 && ::poll(&p, 1, 30000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') {
      number += c;
    }
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  ~Xvfb() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  [[nodiscard]] const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace kova::testkit
