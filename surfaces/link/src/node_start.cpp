/*
 * Starts the daemon as a detached-looking child and keeps track of its life. BundledNode settles
 * which executable to use, and its start() hands that path to SpawnedProcess::spawn, which returns
 * null on failure. The running, exit status and terminate calls go through poll, the member that
 * reaps the child and records its end in ended_ and status_. A child that outlives its object is
 * passed to a detached thread, so it doesn't stay a zombie.
 */
#include "kova/link/node_start.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

namespace kova::link {

namespace {

// Signals whose disposition the app may have changed; the child starts with
// the defaults.
constexpr int kResetSignals[] = {SIGTERM, SIGINT, SIGPIPE, SIGHUP, SIGCHLD, SIGQUIT};

}  // namespace

std::shared_ptr<SpawnedProcess> SpawnedProcess::spawn(const std::filesystem::path& executable) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return nullptr;
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return nullptr;
  }
  bool ready = true;
  // Once one step fails, ready stays false and the later steps are skipped, but control still
  // reaches the two destroy calls below.
  for (const int fd : {0, 1, 2}) {
    ready = ready && posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                                      fd == 0 ? O_RDONLY : O_WRONLY, 0) == 0;
  }
  // Nothing else is inherited, descriptors opened without close-on-exec by a
  // library included.
  ready = ready && posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
  sigset_t empty;
  sigemptyset(&empty);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : kResetSignals) sigaddset(&defaults, signal);
  // The flags make the two sets count: without them posix_spawn ignores both, and the child keeps
  // the caller's blocked signals.
  ready =
      ready && posix_spawnattr_setsigmask(&attributes, &empty) == 0 &&
      posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  pid_t pid = -1;
  const std::string path = executable.string();
  std::vector<char*> argv{const_cast<char*>(path.c_str()), nullptr};
  const bool spawned =
      ready && posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ) == 0;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (!spawned) return nullptr;
  return std::make_shared<SpawnedProcess>(pid);
}

SpawnedProcess::~SpawnedProcess() {
  // Picks up a child that has already ended, so that a thread is needed only for one still
  // running.
  poll(false);
  if (ended_) return;
  // Nobody tracks the child any more: reap it whenever it ends.
  std::thread([pid = pid_] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

void SpawnedProcess::poll(bool wait) {
  if (ended_) return;
  int status = 0;
  pid_t got = -1;
  do {
    // With WNOHANG a result of 0 means the child still runs; a blocking wait doesn't give 0.
    got = ::waitpid(pid_, &status, wait ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return;
  // Also set when waitpid fails, for instance because the child was reaped elsewhere; status_ then
  // stays empty. After this the pid is not waited for again, since the system may reuse it.
  ended_ = true;
  // "exit 3" gives 3, while a child ended by SIGTERM leaves status_ empty.
  if (got == pid_ && WIFEXITED(status)) status_ = WEXITSTATUS(status);
}

bool SpawnedProcess::running() {
  poll(false);
  return !ended_;
}

std::optional<int> SpawnedProcess::exit_status() {
  poll(false);
  return status_;
}

void SpawnedProcess::terminate() {
  // Asking running() first keeps the signal from a pid already reaped here; an unreaped child
  // still holds its number.
  if (running()) ::kill(pid_, SIGTERM);
}

BundledNode BundledNode::from_environment(const Environment& environment) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  // Without the program's own path, only KOVA_NODE can name the daemon.
  return from_environment(environment, error ? std::filesystem::path() : self.parent_path());
}

BundledNode BundledNode::from_environment(const Environment& environment,
                                          const std::filesystem::path& program_folder) {
  // The path is taken without a check, relative ones included; start() tests it later.
  if (const auto named = value_of(environment, "KOVA_NODE"); named && !named->empty()) {
    return BundledNode(std::filesystem::path(*named));
  }
  if (program_folder.empty()) return BundledNode(std::nullopt);
  std::filesystem::path bundled = program_folder / "kovad";
  std::error_code error;
  if (!std::filesystem::is_regular_file(bundled, error)) return BundledNode(std::nullopt);
  return BundledNode(std::move(bundled));
}

std::shared_ptr<ChildProcess> BundledNode::start() {
  if (!executable_) return nullptr;
  std::error_code error;
  // The type check matters because a folder with search permission would pass access with X_OK.
  if (!std::filesystem::is_regular_file(*executable_, error) ||
      ::access(executable_->c_str(), X_OK) != 0) {
    return nullptr;
  }
  return SpawnedProcess::spawn(*executable_);
}

}  // namespace kova::link
