// What the coding lane's tests share: a shell line run in a folder, a
// workspace path, and the environment real git runs in there (a temporary
// HOME and data folder, no system configuration, a fixed author).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kova/contracts/code.h"
#include "kova/testkit/scoped_env.h"

namespace kova::node_host::testing {

// Runs `line` in `dir` with its output dropped; true when it succeeded.
inline bool sh(const std::filesystem::path& dir, const std::string& line) {
  const std::string full = "cd '" + dir.string() + "' && { " + line + " ; } >/dev/null 2>&1";
  return std::system(full.c_str()) == 0;
}

// A repository in `dir` (made if missing) on "main" with one commit of a.txt.
inline bool init_repository(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  return sh(dir,
            "git init -q -b main . && printf 'one\\n' > a.txt && git add -A"
            " && git commit -q -m first");
}

inline contracts::coding::WorkspacePath path_of(const std::filesystem::path& path) {
  return *contracts::coding::WorkspacePath::try_new(path.string());
}

// The environment of git and the lane for the object's life, under `home`.
class CodingTestEnv {
 public:
  explicit CodingTestEnv(const std::filesystem::path& home)
      : home_("HOME", home.string()),
        data_("KOVA_DESKTOP_DATA_DIR", (home / "data").string()),
        no_system_("GIT_CONFIG_NOSYSTEM", "1"),
        author_("GIT_AUTHOR_NAME", "Test"),
        author_mail_("GIT_AUTHOR_EMAIL", "test@example.invalid"),
        committer_("GIT_COMMITTER_NAME", "Test"),
        committer_mail_("GIT_COMMITTER_EMAIL", "test@example.invalid") {}

 private:
  testkit::ScopedEnv home_, data_, no_system_, author_, author_mail_, committer_, committer_mail_;
};

}  // namespace kova::node_host::testing
