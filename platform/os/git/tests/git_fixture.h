// A real git repository in a temporary folder, with git kept away from the
// machine's configuration: its own HOME, no system file, a fixed identity.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"

namespace git_fixture {

// Runs a shell command line in `dir`; true when it exits with 0.
inline bool sh(const std::filesystem::path& dir, const std::string& line) {
  const std::string full = "cd '" + dir.string() + "' && { " + line + " ; } >/dev/null 2>&1";
  return std::system(full.c_str()) == 0;
}

// The trimmed standard output of a shell command line in `dir`.
inline std::string sh_out(const std::filesystem::path& dir, const std::string& line) {
  const std::string full = "cd '" + dir.string() + "' && " + line + " 2>/dev/null";
  std::string out;
  if (FILE* pipe = ::popen(full.c_str(), "r")) {
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class GitRepo : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = temp_.path() / "repo";
    std::filesystem::create_directories(repo_);
    ASSERT_TRUE(sh(repo_,
                   "git init -q -b main . && printf 'one\\n' > a.txt && printf 'two\\n' > b.txt"
                   " && printf '*.log\\n' > .gitignore && git add -A && git commit -q -m first"));
  }

  // Commits everything in `dir` but the daemon's ".kova" folder.
  static void commit_all(const std::filesystem::path& dir, const std::string& message) {
    ASSERT_TRUE(sh(dir, "git add -A -- . ':!.kova' && git commit -q -m '" + message + "'"));
  }

  kova::testkit::TempDir temp_;
  kova::testkit::ScopedEnv home_{"HOME", temp_.path().string()};
  kova::testkit::ScopedEnv no_system_{"GIT_CONFIG_NOSYSTEM", "1"};
  kova::testkit::ScopedEnv author_{"GIT_AUTHOR_NAME", "Test"};
  kova::testkit::ScopedEnv author_mail_{"GIT_AUTHOR_EMAIL", "test@example.invalid"};
  kova::testkit::ScopedEnv committer_{"GIT_COMMITTER_NAME", "Test"};
  kova::testkit::ScopedEnv committer_mail_{"GIT_COMMITTER_EMAIL", "test@example.invalid"};
  std::filesystem::path repo_;
};

}  // namespace git_fixture
