// Starting the daemon: the child process handle and the starter the session
// holds.
//
//   BundledNode starter = BundledNode::from_environment(environment);  // KOVA_NODE, else kovad
//   std::shared_ptr<ChildProcess> child = starter.start();   // none: could not start
//   if (child && !child->running() && child->exit_status() == 2) ...
//
// The child gets no arguments, this process's environment and folder, and
// standard input, output and error on /dev/null; no other descriptor is
// inherited, its signal mask is empty and its signal dispositions default.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "kova/link/environment.h"

namespace kova::link {

// A started child process.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  // Whether the child still runs (it is reaped once it has ended).
  [[nodiscard]] virtual bool running() = 0;
  // Its exit status once it has ended normally; none while it runs or when
  // a signal ended it.
  [[nodiscard]] virtual std::optional<int> exit_status() = 0;
  [[nodiscard]] virtual pid_t pid() const noexcept = 0;
  // Sends the terminate signal while it runs.
  virtual void terminate() = 0;
};

// Starts a daemon; none when none could be started.
class NodeStarting {
 public:
  virtual ~NodeStarting() = default;
  [[nodiscard]] virtual std::shared_ptr<ChildProcess> start() = 0;
};

// A child process started with posix_spawn. When the last handle goes while
// the child still runs, a detached waiter reaps it whenever it ends, so that
// no zombie keeps the pid of a daemon nobody tracks any more (a zombie
// answers signal 0, and its stale door would look alive).
class SpawnedProcess final : public ChildProcess {
 public:
  // Starts `executable` as described above; none when spawning fails.
  [[nodiscard]] static std::shared_ptr<SpawnedProcess> spawn(
      const std::filesystem::path& executable);

  explicit SpawnedProcess(pid_t pid) noexcept : pid_(pid) {}
  SpawnedProcess(const SpawnedProcess&) = delete;
  SpawnedProcess& operator=(const SpawnedProcess&) = delete;
  ~SpawnedProcess() override;

  [[nodiscard]] bool running() override;
  [[nodiscard]] std::optional<int> exit_status() override;
  [[nodiscard]] pid_t pid() const noexcept override { return pid_; }
  void terminate() override;

 private:
  void poll(bool wait);

  pid_t pid_;
  bool ended_ = false;
  std::optional<int> status_;
};

// The app's starter: the executable named by KOVA_NODE (when set and not
// empty, unchanged), else "kovad" in the folder of the running program, or
// none when that folder holds no such file.
class BundledNode final : public NodeStarting {
 public:
  explicit BundledNode(std::optional<std::filesystem::path> executable)
      : executable_(std::move(executable)) {}
  [[nodiscard]] static BundledNode from_environment(const Environment& environment);
  // The same with the program's folder given.
  [[nodiscard]] static BundledNode from_environment(const Environment& environment,
                                                    const std::filesystem::path& program_folder);

  [[nodiscard]] const std::optional<std::filesystem::path>& executable() const noexcept {
    return executable_;
  }
  // None without an executable, when the file is not an executable file, or
  // when spawning fails.
  [[nodiscard]] std::shared_ptr<ChildProcess> start() override;

 private:
  std::optional<std::filesystem::path> executable_;
};

}  // namespace kova::link
