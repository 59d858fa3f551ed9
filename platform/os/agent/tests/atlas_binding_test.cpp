// The atlas snapshot and the capsule of a fake atlas program of our own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "kova/os/agent/atlas.h"
#include "kova/os/agent/workspace.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"

namespace atlas_binding_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Records its arguments and folder, then prints the capsule fixture (or
// sleeps, or fails, as the fixture's first word says).
constexpr const char* kFakeAtlas = R"sh(#!/bin/sh
printf '%s\n' "$@" > "$KOVA_FAKE_LOG/atlas.argv"
pwd >> "$KOVA_FAKE_LOG/atlas.argv"
case "$(head -c 4 "$KOVA_FAKE_LOG/capsule")" in
  fail) exit 1 ;;
  slow) sleep 30 ;;
esac
cat "$KOVA_FAKE_LOG/capsule"
)sh";

constexpr const char* kCapsule =
    R"({"snapshot":"s1","tool_version":"2","source_definitions":[{"path":"src/a.txt","lines":[1,1],"source":"l1"}]})";

// Builds a private world in a temporary folder: a bin folder with the fake program, a repository
// with its atlas file, and a workspace. Tests change one of these and watch how the calls respond.
class AtlasBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin_);
    // The temporary stream closes at the end of the statement, so the script is complete before it
    // is made executable.
    std::ofstream(bin_ / "atlas") << kFakeAtlas;
    ::chmod((bin_ / "atlas").c_str(), 0755);
    fs::create_directories(repo_ / ".kova");
    fs::create_directories(root_ / "src");
    std::ofstream(root_ / "src" / "a.txt") << "l1\nl2\n";
    std::ofstream(repo_ / ".kova" / "atlas.json") << R"({"atlas":1})";
    capsule(kCapsule);
  }
  // Replaces the whole fixture; the script reads it anew on every run.
  void capsule(const std::string& text) { std::ofstream(temp_.path() / "capsule") << text; }
  // What the last run recorded: one argument per line, then the working folder.
  std::string argv() const {
    std::ifstream in(temp_.path() / "atlas.argv");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Declared first because the paths and variables below are built from it; it is also destroyed
  // last.
  kova::testkit::TempDir temp_;
  fs::path bin_ = temp_.path() / "bin";
  fs::path repo_ = temp_.path() / "repo";
  fs::path root_ = temp_.path() / "work";
  // The fake comes first in the search, while the system folders supply head, cat and sleep to the
  // script.
  kova::testkit::ScopedEnv path_{"PATH", bin_.string() + ":/usr/bin:/bin"};
  kova::testkit::ScopedEnv log_{"KOVA_FAKE_LOG", temp_.path().string()};
};

TEST_F(AtlasBinding, TheCapsuleOfTheSelectedSnapshot) {
  const auto digest = kova::os::agent::owned::atlas::binding(repo_);
  ASSERT_TRUE(digest.has_value());
  // The digest covers the file's exact bytes, so this literal must equal the one in SetUp.
  EXPECT_EQ(*digest, kova::os::agent::sha256_hex(R"({"atlas":1})"));
  // The longest query that is accepted; the table below refuses 1025 characters.
  const std::string query(1024, 'q');
  const auto observation = kova::os::agent::atlas_context(repo_, root_, *digest, query);
  ASSERT_TRUE(observation.has_value());
  EXPECT_TRUE(observation->starts_with(R"({"adapter_version":1,"artifact_sha256":")" + *digest));
  // Five arguments, then the root once more as the folder the program ran in.
  EXPECT_EQ(argv(), "capsule\n" + (repo_ / ".kova" / "atlas.json").string() + "\n" +
                        root_.string() + "\n" + query + "\n24000\n" + root_.string() + "\n");
}

// Each case departs from an accepted call in one respect, so the refusal can be put down to that.
TEST_F(AtlasBinding, RefusalsTable) {
  const std::string digest = *kova::os::agent::owned::atlas::binding(repo_);
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(kova::os::agent::atlas_context(repo_, root_, upper, "q"), std::nullopt);
  EXPECT_EQ(kova::os::agent::atlas_context(repo_, root_, digest, "  \t "), std::nullopt);
  EXPECT_EQ(kova::os::agent::atlas_context(repo_, root_, digest, std::string(1025, 'q')),
            std::nullopt);
  // Trailing spaces keep the JSON valid, so its length of 24,003 bytes is all that differs from
  // the accepted capsule.
  capsule(std::string(kCapsule) + std::string(24'003 - std::string(kCapsule).size(), ' '));
  EXPECT_EQ(kova::os::agent::atlas_context(repo_, root_, digest, "q"), std::nullopt);
  capsule("fail");
  EXPECT_EQ(kova::os::agent::atlas_context(repo_, root_, digest, "q"), std::nullopt);
  // Puts the good capsule back, so that the next refusal comes from PATH alone.
  capsule(kCapsule);
  {
    // Only absolute folders of PATH are searched.
    const fs::path cwd = fs::current_path();
    // From this folder "bin" does lead to the fake program, so the refusal shows that the entry
    // was skipped and not merely empty.
    fs::current_path(temp_.path());
    const kova::testkit::ScopedEnv relative("PATH", "bin");
    EXPECT_EQ(kova::os::agent::atlas_context(repo_, root_, digest, "q"), std::nullopt);
    // The working folder belongs to the whole process, so it is put back for whatever runs next.
    fs::current_path(cwd);
  }
  // Shows that the setup is accepted again, so the refusals after it stem from the atlas file.
  EXPECT_TRUE(kova::os::agent::atlas_context(repo_, root_, digest, "q").has_value());
  // An edited atlas file is another snapshot.
  std::ofstream(repo_ / ".kova" / "atlas.json") << R"({"atlas":2})";
  EXPECT_EQ(kova::os::agent::atlas_context(repo_, root_, digest, "q"), std::nullopt);
  // The file is never reached through a link.
  fs::remove(repo_ / ".kova" / "atlas.json");
  // The link's target holds the content accepted earlier, which leaves the link as the only
  // difference.
  std::ofstream(temp_.path() / "elsewhere.json") << R"({"atlas":1})";
  fs::create_symlink(temp_.path() / "elsewhere.json", repo_ / ".kova" / "atlas.json");
  EXPECT_EQ(kova::os::agent::read_atlas_snapshot(repo_), std::nullopt);
}

}  // namespace atlas_binding_test
