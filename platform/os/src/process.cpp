/*
 * Starts child processes with a controlled set of descriptors, signals and environment, and
 * translates program names written for macOS into their Linux counterparts. tool_command rewrites
 * a whole command and tool_program a single name; neither starts anything, so a caller passes
 * their result on to spawn_process. Replacements set through set_tool_program live in one table
 * for the whole process, guarded by its mutex, and win over the built-in names.
 */
#include "kova/os/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "kova/base/program_files.h"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace kova::os {

namespace {

// Signals whose disposition the daemon may have changed; the child starts
// with the defaults.
constexpr int kChildDefaultSignals[] = {SIGTERM, SIGINT, SIGPIPE, SIGHUP, SIGCHLD, SIGQUIT};

constexpr std::string_view kNetworkSettingsUrl =
    "x-apple.systempreferences:com.apple.Network-Settings.extension";

// The browsers the daemon may drive, by their macOS application paths.
constexpr std::pair<std::string_view, std::string_view> kBrowserPrograms[] = {
    {"/Applications/Microsoft Edge.app/Contents/MacOS/Microsoft Edge", "/usr/bin/microsoft-edge"},
    {"/Applications/Google Chrome.app/Contents/MacOS/Google Chrome", "/usr/bin/google-chrome"},
    {"/Applications/Chromium.app/Contents/MacOS/Chromium", "/usr/bin/chromium"},
};

struct ToolTable {
  std::mutex mutex;
  // std::less<> lets find take a string_view without building a string.
  std::map<std::string, std::string, std::less<>> programs;
};

ToolTable& tool_table() {
  // Built on first use, which the language makes safe between threads.
  static ToolTable table;
  return table;
}

// The folder of the running program, or the empty path.
std::filesystem::path own_folder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self.parent_path();
}

}  // namespace

// `argv` needs at least the program's name. The posix_spawn functions return their error number
// instead of setting errno, so `failed` carries the first one and the later steps are skipped.
std::expected<pid_t, OsError> spawn_process(std::span<const std::string> argv, ChildStreams streams,
                                            SpawnOptions options) {
  posix_spawn_file_actions_t actions;
  if (const int failed = posix_spawn_file_actions_init(&actions); failed != 0) {
    return std::unexpected(OsError{failed});
  }
  posix_spawnattr_t attributes;
  if (const int failed = posix_spawnattr_init(&attributes); failed != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return std::unexpected(OsError{failed});
  }
  int failed = 0;
  const int given[3] = {streams.in, streams.out, streams.err};
  for (int target = 0; target < 3 && failed == 0; ++target) {
    // A stream that is not given becomes /dev/null instead of staying closed, so the child's next
    // opened file cannot land on 0, 1 or 2. dup2 clears close-on-exec on the copy, so flagged
    // descriptors can be handed over.
    failed = given[target] >= 0
                 ? posix_spawn_file_actions_adddup2(&actions, given[target], target)
                 : posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                                    target == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // Nothing else is inherited, descriptors opened without close-on-exec by a
  // library included.
  if (failed == 0) failed = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The child changes folder before it executes the program, so a relative program path with a
  // slash is looked up from the new folder.
  if (failed == 0 && options.working_directory != nullptr) {
    failed = posix_spawn_file_actions_addchdir_np(&actions, options.working_directory->c_str());
  }
  // A signal mask survives exec; without the empty one the child would inherit whatever the
  // calling thread blocks.
  sigset_t empty;
  sigemptyset(&empty);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : kChildDefaultSignals) sigaddset(&defaults, signal);
  if (failed == 0) failed = posix_spawnattr_setsigmask(&attributes, &empty);
  if (failed == 0) failed = posix_spawnattr_setsigdefault(&attributes, &defaults);
  // The attributes set above take effect only with their flags.
  int flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  // A new session already brings a new process group, so own_group adds nothing to it.
  if (options.own_session) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (options.own_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 stands for the child's own pid, which makes it the leader of a new group.
    if (failed == 0) failed = posix_spawnattr_setpgroup(&attributes, 0);
  }
  if (failed == 0) failed = posix_spawnattr_setflags(&attributes, static_cast<short>(flags));
  std::vector<char*> args;
  // One more place for the null pointer that ends the list. The pointers refer to the caller's
  // strings, which outlive the spawn call.
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> given_environment;
  if (options.environment != nullptr) {
    given_environment.reserve(options.environment->size() + 1);
    for (const std::string& entry : *options.environment) {
      given_environment.push_back(const_cast<char*>(entry.c_str()));
    }
    given_environment.push_back(nullptr);
  }
  // An empty list is not the same as none: it starts the child without any variables, while a null
  // pointer passes on the current ones.
  char** const child_environment =
      options.environment != nullptr ? given_environment.data() : environ;
  pid_t pid = -1;
  if (failed == 0) {
    // A name without a slash is searched on PATH.
    failed = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), child_environment);
  }
  // Reached with or without an error, so both objects are released on every path from here.
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return std::unexpected(OsError{failed});
  return pid;
}

// Success means only that the program started; its exit status is thrown away. The detached thread
// waits for this one pid, so it does not take the status of other children.
std::expected<void, OsError> start_unawaited(std::span<const std::string> argv) {
  const auto pid = spawn_process(argv);
  if (!pid) return std::unexpected(pid.error());
  try {
    std::thread([child = *pid] {
      while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a waiter the ended program stays a zombie until the daemon ends.
  }
  return {};
}

std::optional<std::string> find_on_path(std::string_view file, bool absolute_only) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  const std::string_view entries(path);
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = entries.find(':', start);
    // After the last colon the count is far larger than the rest, and substr cuts it to what is
    // there. A PATH of `/bin::/opt` gives `/bin`, an empty entry and `/opt`.
    const std::string_view entry = entries.substr(start, colon - start);
    if (!absolute_only || entry.starts_with('/')) {
      // An empty entry means the current folder, so the bare file name is tried; absolute_only
      // skips such entries.
      std::string candidate =
          entry.empty() ? std::string(file) : std::string(entry) + "/" + std::string(file);
      struct stat info {};
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    start = colon + 1;
  }
}

std::string tool_program(std::string_view name) {
  {
    ToolTable& table = tool_table();
    // The lock covers only the lookup, and the caller gets a copy, so a later change of the table
    // cannot touch it.
    const std::lock_guard lock(table.mutex);
    if (const auto found = table.programs.find(name); found != table.programs.end()) {
      return found->second;
    }
  }
  if (name == "/usr/sbin/lsof") return "/usr/bin/lsof";
  for (const auto& [mac, linux] : kBrowserPrograms) {
    if (name == mac) return std::string(linux);
  }
  if (name == "/usr/sbin/networksetup" || name == "networksetup" || name == "route") {
    // Beside the program in the build, in lib/kova once installed.
    if (auto helper = base::helper_program("kova-netsetup")) return helper->string();
    // With the own folder unknown this is just `kova-netsetup`, which a spawn then looks up on
    // PATH.
    return (own_folder() / "kova-netsetup").string();
  }
  return std::string(name);
}

std::vector<std::string> tool_command(std::vector<std::string> argv) {
  if (argv.empty()) return argv;
  // The rewritten command still goes through tool_program, so a replacement set for
  // gnome-control-center applies here too.
  if (argv.size() == 2 && argv[0] == "/usr/bin/open" && argv[1] == kNetworkSettingsUrl) {
    return {tool_program("gnome-control-center"), "network"};
  }
  // The privacy panes of the permissions screen, by the GNOME panel that
  // holds each.
  static constexpr std::pair<std::string_view, std::string_view> kPanes[] = {
      {"x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone", "sound"},
      {"x-apple.systempreferences:com.apple.preference.notifications", "notifications"},
      {"x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility",
       "universal-access"},
      {"x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture", "privacy"},
  };
  // An `open` command with some other address falls through and keeps its arguments; only its
  // program name is looked up.
  if (argv.size() == 2 && argv[0] == "/usr/bin/open") {
    for (const auto& [url, panel] : kPanes) {
      if (argv[1] == url) return {tool_program("gnome-control-center"), std::string(panel)};
    }
  }
  argv[0] = tool_program(argv[0]);
  return argv;
}

void set_tool_program(std::string_view name, std::string program) {
  ToolTable& table = tool_table();
  const std::lock_guard lock(table.mutex);
  // An empty program takes the replacement away, and the built-in translation applies again.
  if (program.empty()) {
    table.programs.erase(std::string(name));
  } else {
    table.programs.insert_or_assign(std::string(name), std::move(program));
  }
}

}  // namespace kova::os
