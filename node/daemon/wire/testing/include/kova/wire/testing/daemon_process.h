// A daemon program (kovad, or the tests' scripted node) started as a child
// process on a data folder, for the daemon's tests and benchmarks: started,
// waited for until its door appears, stopped or killed. Every wait is
// bounded by the caller's limit; nothing here asserts.
//
//   DaemonProcess daemon(program, data_dir);
//   auto door = daemon.wait_for_door(data_dir / "kovad" / "door.json");
//   Client client(door->address);
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "kova/testkit/files.h"
#include "kova/wire/testing/daemon_client.h"
#include "kova/wire/testing/first_run.h"

extern char** environ;

namespace kova::wire::testing {

// What a started daemon sees of this process's environment besides its data
// folder: nothing but the sanitizer options and PATH (Clean), or all of it
// (Inherited, for a benchmark that runs the program as a user would).
enum class Environment { Clean, Inherited };

// One daemon process. A process still running when the object goes is killed.
class DaemonProcess {
 public:
  // Starts `program` with KOVA_DESKTOP_DATA_DIR and HOME naming `data_dir`,
  // `extra` ("NAME=value") added to the environment `environment` chooses.
  // An empty `data_dir` leaves both variables out. The program starts in
  // `cwd`, or in this process's current folder.
  DaemonProcess(const std::string& program, const std::filesystem::path& data_dir,
                std::vector<std::string> extra = {}, const std::filesystem::path& cwd = {},
                Environment environment = Environment::Clean) {
    std::vector<std::string> env = std::move(extra);
    if (!data_dir.empty()) {
      env.push_back("KOVA_DESKTOP_DATA_DIR=" + data_dir.string());
      env.push_back("HOME=" + data_dir.string());
    }
    if (environment == Environment::Inherited) {
      for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const bool named = std::any_of(env.begin(), env.end(), [&](const std::string& own) {
          const std::size_t eq = own.find('=');
          return eq != std::string::npos &&
                 text.starts_with(std::string_view(own).substr(0, eq + 1));
        });
        if (!named) env.emplace_back(text);
      }
    } else {
      for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "PATH"}) {
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
      }
    }
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    spawn_error_ = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data());
    if (spawn_error_ != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  DaemonProcess(const DaemonProcess&) = delete;
  DaemonProcess& operator=(const DaemonProcess&) = delete;
  ~DaemonProcess() { kill(); }

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] bool started() const { return pid_ > 0; }
  // Why the program did not start (an errno value; 0 once it has).
  [[nodiscard]] int spawn_error() const { return spawn_error_; }

  // The door this process publishes at `door_path`, looked for every
  // `every` for up to `limit`; none once the process has ended without one.
  std::optional<Door> wait_for_door(const std::filesystem::path& door_path,
                                    std::chrono::milliseconds limit = kWait,
                                    std::chrono::microseconds every = 10ms) {
    if (pid_ <= 0) return std::nullopt;
    const auto deadline = Clock::now() + limit;
    for (;;) {
      if (auto door = read_door(door_path); door && door->pid == static_cast<std::uint64_t>(pid_)) {
        return door;
      }
      if (wait_exit(0ms) || Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(every);
    }
  }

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

  // Asks the process to stop in order (SIGTERM) and gives its exit status;
  // a process still running after `limit` is killed.
  std::optional<int> stop(std::chrono::milliseconds limit = kWait) {
    if (pid_ <= 0 || status_) return status_;
    ::kill(pid_, SIGTERM);
    if (auto status = wait_exit(limit)) return status;
    kill();
    return std::nullopt;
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
  int spawn_error_ = 0;
  std::optional<int> status_;
};

}  // namespace kova::wire::testing
