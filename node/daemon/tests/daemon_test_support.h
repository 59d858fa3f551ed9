// Helpers of the end-to-end tests: the daemon process, its door and the
// client of its socket are the shared ones of kova/wire/testing. Every wait
// is bounded (kWait); nothing here asserts on time.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "kova/wire/testing/daemon_client.h"
#include "kova/wire/testing/daemon_process.h"

namespace kova::daemon::testing {

using namespace std::chrono_literals;
using wire::testing::body_of;
using wire::testing::Client;
using wire::testing::Clock;
using wire::testing::DaemonProcess;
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

}  // namespace kova::daemon::testing
