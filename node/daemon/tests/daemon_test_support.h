// Helpers of the end-to-end tests: a daemon process on a temporary data
// folder; its door and the client of its socket are the shared ones of
// kova/wire/testing. Every wait is bounded (kWait); nothing here asserts on
// time.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kova/testkit/files.h"
#include "kova/wire/testing/daemon_client.h"

namespace kova::daemon::testing {

using namespace std::chrono_literals;
using wire::testing::body_of;
using wire::testing::Client;
using wire::testing::Clock;
using wire::testing::Door;
using wire::testing::envelope;
using wire::testing::frame_bytes;
using wire::testing::hello;
using wire::testing::kWait;
using wire::testing::quit;
using wire::testing::resume;
using wire::testing::say;
using wire::testing::wait_for_door;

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

}  // namespace kova::daemon::testing
