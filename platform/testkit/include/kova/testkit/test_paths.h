// Where a test executable finds its files at run time (data folders, helper
// programs). The build writes them beside the executable, in
// "<executable>.paths" ("NAME=value" lines), and the generated
// "kova_test_paths.h" names them: its text holds no path, so it is the same
// in every clone and the compiler cache serves every file that includes it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

namespace kova::testkit {

// The value of `name` in this executable's paths file; stops the program
// when the file or the name is missing (the build did not write it).
inline const char* test_path(std::string_view name) {
  static const std::map<std::string, std::string, std::less<>> paths = [] {
    std::map<std::string, std::string, std::less<>> read;
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    std::ifstream in(self.string() + ".paths");
    for (std::string line; std::getline(in, line);) {
      if (const auto equals = line.find('='); equals != std::string::npos) {
        read.emplace(line.substr(0, equals), line.substr(equals + 1));
      }
    }
    return read;
  }();
  const auto found = paths.find(name);
  if (found == paths.end()) {
    std::fprintf(stderr, "test path %.*s is not in this executable's paths file\n",
                 static_cast<int>(name.size()), name.data());
    std::abort();
  }
  return found->second.c_str();
}

}  // namespace kova::testkit
