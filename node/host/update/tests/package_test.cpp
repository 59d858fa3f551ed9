#include <gtest/gtest.h>
#include <sys/stat.h>

#include "kova/testkit/files.h"
#include "kova/testkit/temp_dir.h"
#include "kova/update/swap.h"
#include "kova/update/testing/fixtures.h"

namespace package_test {

namespace fs = std::filesystem;
using kova::testkit::read_file;
using kova::testkit::TempDir;
using kova::testkit::write_file;
using kova::update::SwapOutcome;
using kova::update_testing::TarEntry;
using kova::update_testing::write_tar;

// "<root>/Kova.app/Contents/MacOS/kovad" with a marker file in the bundle.
fs::path make_bundle(const fs::path& root, std::string_view marker = "old") {
  const fs::path exe = root / "Kova.app" / "Contents" / "MacOS" / "kovad";
  fs::create_directories(exe.parent_path());
  EXPECT_TRUE(write_file(exe, marker));
  return exe;
}

std::vector<TarEntry> bundle_entries() {
  return {{"Kova.app/", ""},
          {"Kova.app/Contents/", ""},
          {"Kova.app/Contents/MacOS/", ""},
          {"Kova.app/Contents/MacOS/kovad", "new"}};
}

TEST(UpdateExtract, UnpacksTheTopFolderIntoTheStagingFolder) {
  TempDir dir;
  const fs::path archive = dir.path() / "p.tar";
  const fs::path staging = dir.path() / ".kova-update-0.3.0";
  ASSERT_TRUE(write_tar(archive, {{"Kova.app/Contents/./MacOS/kovad", "new"},
                                  {"Kova.app//Contents/Info.plist", "plist"}}));
  ASSERT_TRUE(kova::update::extract_install_dir(archive, staging));
  EXPECT_EQ(read_file(staging / "Contents" / "MacOS" / "kovad"), "new");
  EXPECT_EQ(read_file(staging / "Contents" / "Info.plist"), "plist");
  struct stat st {};
  ASSERT_EQ(::stat((staging / "Contents" / "MacOS" / "kovad").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0100, 0100u);  // the executable bit came from the archive
}

TEST(UpdateExtract, RefusedArchivesLeaveNoStagingFolder) {
  TempDir dir;
  struct Case {
    std::string name;
    std::vector<TarEntry> entries;
  };
  std::vector<Case> cases = {
      {"symbolic link", {{"Kova.app/", ""}, {"Kova.app/link", "/etc/passwd", true}}},
      {"climbs out", {{"Kova.app/", ""}, {"Kova.app/../escape", "x"}}},
      {"starts with ./", {{"./Kova.app/", ""}, {"./Kova.app/x", "x"}}},
      {"two top-level names", {{"Kova.app/x", "x"}, {"Other.app/y", "y"}}},
      {"a file at the top", {{"kovad", "x"}}},
  };
  for (const Case& c : cases) {
    const fs::path archive = dir.path() / "bad.tar";
    const fs::path staging = dir.path() / ".kova-update-x";
    ASSERT_TRUE(write_tar(archive, c.entries)) << c.name;
    EXPECT_FALSE(kova::update::extract_install_dir(archive, staging)) << c.name;
    EXPECT_FALSE(fs::exists(staging)) << c.name;
  }
  EXPECT_FALSE(kova::update::extract_install_dir(dir.path() / "missing.tar", dir.path() / "s"));
}

TEST(UpdateExtract, AtMostFiftyThousandEntries) {
  TempDir dir;
  for (const std::size_t count : {std::size_t{50000}, std::size_t{50001}}) {
    std::vector<TarEntry> entries;
    entries.reserve(count);
    entries.push_back({"Kova.app/", ""});
    while (entries.size() < count) entries.push_back({"Kova.app/", ""});
    const fs::path archive = dir.path() / "many.tar";
    const fs::path staging = dir.path() / ".kova-update-many";
    ASSERT_TRUE(write_tar(archive, entries));
    EXPECT_EQ(kova::update::extract_install_dir(archive, staging), count == 50000) << count;
    EXPECT_EQ(fs::exists(staging), count == 50000) << count;
    fs::remove_all(staging);
  }
}

TEST(UpdateSwap, InstallationRootAndPlan) {
  const fs::path exe = "/opt/x/Kova.app/Contents/MacOS/kovad";
  EXPECT_EQ(kova::update::installation_root(exe), fs::path("/opt/x/Kova.app"));
  EXPECT_EQ(kova::update::aside_path(exe), fs::path("/opt/x/Kova.app.old"));
  EXPECT_FALSE(kova::update::installation_root("/opt/x/.app/Contents/MacOS/kovad"));
  EXPECT_FALSE(kova::update::installation_root("/opt/x/Kova.APP/Contents/MacOS/kovad"));
  EXPECT_FALSE(kova::update::installation_root("/usr/bin/kovad"));

  const auto plan = kova::update::plan_swap(exe, "/opt/x/.kova-update-0.3.0");
  ASSERT_EQ(plan.steps.size(), 2u);
  EXPECT_EQ(plan.steps[0], (kova::update::Rename{"/opt/x/Kova.app", "/opt/x/Kova.app.old"}));
  EXPECT_EQ(plan.steps[1], (kova::update::Rename{"/opt/x/.kova-update-0.3.0", "/opt/x/Kova.app"}));
  EXPECT_EQ(plan.relaunch, exe);
  const auto undo = kova::update::undo_plan(plan);
  EXPECT_EQ(undo[0], (kova::update::Rename{"/opt/x/Kova.app", "/opt/x/.kova-update-0.3.0"}));
  EXPECT_EQ(undo[1], (kova::update::Rename{"/opt/x/Kova.app.old", "/opt/x/Kova.app"}));

  const auto none = kova::update::plan_swap("/usr/bin/kovad", "/usr/bin/.kova-update-0.3.0");
  EXPECT_TRUE(none.steps.empty());
  EXPECT_FALSE(none.relaunch);
  EXPECT_EQ(kova::update::apply_swap(none), SwapOutcome::NoBundle);
}

TEST(UpdateSwap, OutcomesOfTheRenames) {
  TempDir dir;
  const fs::path exe = make_bundle(dir.path());
  const fs::path staging = dir.path() / ".kova-update-0.3.0";

  // No staging folder: the second rename fails, the first is undone.
  const auto plan = kova::update::plan_swap(exe, staging);
  EXPECT_EQ(kova::update::apply_swap(plan), SwapOutcome::RolledBack);
  EXPECT_EQ(read_file(exe), "old");
  EXPECT_FALSE(fs::exists(dir.path() / "Kova.app.old"));

  // An aside that is not empty: the first rename fails, nothing moves.
  fs::create_directories(dir.path() / "Kova.app.old" / "models");
  make_bundle(staging.parent_path() / "s");  // the staging content
  fs::rename(staging.parent_path() / "s" / "Kova.app", staging);
  EXPECT_EQ(kova::update::apply_swap(plan), SwapOutcome::Failed);
  EXPECT_EQ(read_file(exe), "old");
  EXPECT_TRUE(fs::exists(staging));

  fs::remove_all(dir.path() / "Kova.app.old");
  ASSERT_TRUE(write_file(staging / "Contents" / "MacOS" / "kovad", "new"));
  EXPECT_EQ(kova::update::apply_swap(plan), SwapOutcome::Applied);
  EXPECT_EQ(read_file(exe), "new");
  EXPECT_EQ(read_file(dir.path() / "Kova.app.old" / "Contents" / "MacOS" / "kovad"), "old");
  EXPECT_TRUE(kova::update::run_renames(kova::update::undo_plan(plan)));
  EXPECT_EQ(read_file(exe), "old");
}

TEST(UpdateSwap, SweepTakesOnlyStagingFolders) {
  TempDir dir;
  const fs::path exe = make_bundle(dir.path());
  for (const char* name :
       {".kova-update-", ".kova-update-0.3.0", ".kova-update", ".kova-updateX"}) {
    fs::create_directories(dir.path() / name / "inner");
  }
  kova::update::sweep_stale(exe);
  EXPECT_EQ(kova::testkit::file_names(dir.path()),
            (std::vector<std::string>{".kova-update", ".kova-updateX", "Kova.app"}));
}

TEST(UpdateSwap, StaleAsideGivesItsModelsToTheModelHome) {
  TempDir dir;
  const fs::path exe = make_bundle(dir.path());
  const fs::path models = dir.path() / "Kova.app.old" / "Contents" / "Resources" / "models";
  fs::create_directories(models / "bundles" / "asr");
  const fs::path home = dir.path() / "home" / ".local-models-kova2";
  int adopted = 0;
  // With a model home already there the aside stays.
  fs::create_directories(home);
  kova::update::clear_stale_aside(exe, home, [&] { ++adopted; });
  EXPECT_TRUE(fs::exists(models));
  fs::remove(home);

  kova::update::clear_stale_aside(exe, home, [&] { ++adopted; });
  EXPECT_EQ(adopted, 1);
  EXPECT_TRUE(fs::is_directory(home / "bundles" / "asr"));
  EXPECT_FALSE(fs::exists(dir.path() / "Kova.app.old"));

  // An aside without models is simply removed.
  fs::create_directories(dir.path() / "Kova.app.old" / "Contents");
  kova::update::clear_stale_aside(exe, home, [&] { ++adopted; });
  EXPECT_FALSE(fs::exists(dir.path() / "Kova.app.old"));
  EXPECT_EQ(adopted, 1);
}

}  // namespace package_test
