// Reading whole files in tests, and fuzz seed corpora.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kova::testkit {

// The bytes of the file at `path` (empty when it cannot be read).
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Seed {
  std::string name;   // the file name
  std::string bytes;  // its content
};

// Every regular file of `folder`, in name order.
inline std::vector<Seed> read_corpus(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<Seed> seeds;
  seeds.reserve(paths.size());
  for (const auto& path : paths) seeds.push_back({path.filename().string(), read_file(path)});
  return seeds;
}

}  // namespace kova::testkit
