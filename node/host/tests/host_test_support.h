// Test helpers: temporary folders and whole-file texts.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "kova/testkit/temp_dir.h"

namespace kova::node_host::testing {

using Clock = std::chrono::steady_clock;
// Generous bounds for waits on other threads and processes: they end a test
// that hangs, they do not measure speed.
inline constexpr std::chrono::seconds kPatience{30};

using TempFolder = kova::testkit::TempDir;

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace kova::node_host::testing
