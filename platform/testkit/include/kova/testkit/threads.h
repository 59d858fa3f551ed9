// Test helpers that look at this process's threads as the system shows them.
#pragma once

#include <chrono>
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

}  // namespace kova::testkit
