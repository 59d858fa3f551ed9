// Test helpers that look at this process's threads as the system shows them.
#pragma once

#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace kova::testkit {

// Waits (a bounded number of looks, about ten seconds) until this
// process's thread named `name` (as "comm" shows it: cut to 15 bytes)
// sleeps in the kernel function `wait` ("poll", "epoll_wait", ...); false
// when it never does.
//
//   EXPECT_TRUE(testkit::thread_sleeps_in("kova-relay", "poll"));
inline bool thread_sleeps_in(std::string_view name, std::string_view wait) {
  const auto first_line = [](const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
  };
  for (int look = 0; look < 10'000; ++look) {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
      if (first_line(task.path() / "comm") == name &&
          first_line(task.path() / "wchan").find(wait) != std::string::npos) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Leaves this process room for only `more` further processes or threads:
// it moves to a user id that nothing else runs under (root is not held to
// the limit) and caps that user's tasks at the threads it has now plus
// `more`. Only root can do so; false when the process could not. For the
// child of a death test, which nothing outlives.
//
//   ASSERT_TRUE(testkit::allow_only_more_tasks(1));  // one child, no thread
inline bool allow_only_more_tasks(int more) {
  std::error_code error;
  rlim_t tasks = 0;
  for (std::filesystem::directory_iterator task("/proc/self/task", error), end;
       !error && task != end; task.increment(error)) {
    ++tasks;
  }
  if (error || tasks == 0) return false;
  const rlimit cap{tasks + static_cast<rlim_t>(more), tasks + static_cast<rlim_t>(more)};
  const auto uid = static_cast<uid_t>(30'000 + ::getpid() % 30'000);
  if (::geteuid() != 0 || ::setrlimit(RLIMIT_NPROC, &cap) != 0 || ::setgroups(0, nullptr) != 0 ||
      ::setgid(uid) != 0 || ::setuid(uid) != 0) {
    return false;
  }
  // The suite's temporary folder may be closed to other users (the test
  // script makes it so); the shared one lets this user make and remove
  // folders of its own.
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  if (error || ::access(temp.c_str(), W_OK | X_OK) != 0) ::setenv("TMPDIR", "/tmp", 1);
  return true;
}

}  // namespace kova::testkit
