// Child programs for the packaging tests: run to their end with their
// output kept, or started and left running; bounded waits.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "kova/testkit/temp_dir.h"

extern char** environ;

namespace kova::packaging::testing {

inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// This process's environment with `env` ("NAME=value") in place of its
// namesakes; a bare "NAME" removes the variable.
inline std::vector<std::string> environment_with(const std::vector<std::string>& env) {
  std::vector<std::string> all;
  const auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    bool replaced = false;
    for (const std::string& given : env) replaced = replaced || name_of(given) == name_of(entry);
    if (!replaced) all.push_back(entry);
  }
  for (const std::string& given : env) {
    if (given.find('=') != std::string::npos) all.push_back(given);
  }
  return all;
}

// Starts `args` with `env` over this process's environment, its standard
// output and error into `out`; the pid, or -1.
inline pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::filesystem::path& out) {
  std::vector<std::string> all = environment_with(env);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : all) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit status of `pid` (128 + the signal that ended it), waited for.
inline int wait_status(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Ran {
  int status = -1;
  std::string out;  // standard output and error together
};

// Runs `args` to its end.
inline Ran run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  const testkit::TempDir scratch;
  const std::filesystem::path out = scratch.path() / "out";
  Ran ran;
  if (const pid_t pid = start(args, env, out); pid > 0) ran.status = wait_status(pid);
  ran.out = read_all(out);
  return ran;
}

inline bool has_tool(const std::string& probe) {
  return std::system((probe + " >/dev/null 2>&1").c_str()) == 0;
}

// Whether `done` comes true within `limit`, asked every 100 ms.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

}  // namespace kova::packaging::testing
