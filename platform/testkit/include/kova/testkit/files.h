// Reading whole files in tests, and fuzz seed corpora.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kova::testkit {

// The bytes of the file at `path` (empty when it cannot be read).
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes `text` the whole content of the file at `path`; false when it
// cannot be written.
inline bool write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

// Makes `text` the whole content of the file at `path` by moving a
// finished draft beside it into place, so that a reader never sees it half
// written; false when it cannot be written or moved.
inline bool move_file_into_place(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::path draft = path;
  draft += ".draft";
  if (!write_file(draft, text)) return false;
  std::error_code moved;
  std::filesystem::rename(draft, path, moved);
  return !moved;
}

// The names of the entries of `folder`, sorted.
inline std::vector<std::string> file_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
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
