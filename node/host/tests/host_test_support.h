// Test helpers: temporary folders and whole-file texts.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "kova/testkit/files.h"
#include "kova/testkit/temp_dir.h"

namespace kova::node_host::testing {

using Clock = std::chrono::steady_clock;
// Generous bounds for waits on other threads and processes: they end a test
// that hangs, they do not measure speed.
inline constexpr std::chrono::seconds kPatience{30};

using TempFolder = kova::testkit::TempDir;

inline std::string read_text(const std::filesystem::path& path) {
  return testkit::read_file(path);
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  (void)testkit::write_file(path, text);
}

}  // namespace kova::node_host::testing
