#include "kova/os/data_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace kova::os {
namespace {

TEST(DesktopDataDir, FollowsTheVariablesInOrder) {
  struct Case {
    const char* name;
    DataDirInputs inputs;
    std::optional<std::string> expected;  // none: no data folder
  };
  const Case cases[] = {
      {"explicit folder wins", {"/srv/kova", "/x/data", "/home/u"}, "/srv/kova"},
      {"explicit folder unchanged, even if missing or relative",
       {"relative/kova", std::nullopt, std::nullopt},
       "relative/kova"},
      {"empty explicit folder counts as unset",
       {"", "/x/data", "/home/u"},
       "/x/data/com.quorlan.kova2"},
      {"XDG_DATA_HOME", {std::nullopt, "/x/data", "/home/u"}, "/x/data/com.quorlan.kova2"},
      {"empty XDG_DATA_HOME",
       {std::nullopt, "", "/home/u"},
       "/home/u/.local/share/com.quorlan.kova2"},
      {"relative XDG_DATA_HOME is ignored",
       {std::nullopt, "data", "/home/u"},
       "/home/u/.local/share/com.quorlan.kova2"},
      {"home only",
       {std::nullopt, std::nullopt, "/home/u"},
       "/home/u/.local/share/com.quorlan.kova2"},
      {"nothing at all", {std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
      {"only empty values", {"", "", ""}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = resolve_desktop_data_dir(c.inputs);
    ASSERT_EQ(dir.has_value(), c.expected.has_value());
    if (c.expected) {
      EXPECT_EQ(dir->string(), *c.expected);
    } else {
      EXPECT_EQ(dir.error(), DataDirError::NoHomeFolder);
    }
  }
}

TEST(DesktopDataDir, ReadsTheEnvironmentOfThisProcessAndCreatesNothing) {
  // The test runner's own environment: an explicit folder that does not exist
  // must come back as is, still not existing.
  const char* saved = std::getenv("KOVA_DESKTOP_DATA_DIR");
  const std::optional<std::string> restore =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  const std::string missing = "/tmp/kova-data-dir-test-does-not-exist/data";
  ASSERT_EQ(setenv("KOVA_DESKTOP_DATA_DIR", missing.c_str(), 1), 0);
  const auto dir = desktop_data_dir();
  if (restore) {
    setenv("KOVA_DESKTOP_DATA_DIR", restore->c_str(), 1);
  } else {
    unsetenv("KOVA_DESKTOP_DATA_DIR");
  }
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(dir->string(), missing);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(DesktopDataDir, ARelativeFolderIsAnchoredAtTheCurrentFolderOnce) {
  const char* saved = std::getenv("KOVA_DESKTOP_DATA_DIR");
  const std::optional<std::string> restore =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  const std::string here = std::filesystem::current_path().string();
  struct Case {
    const char* given;
    std::string after;
  };
  const Case cases[] = {
      {"data/kova", here + "/data/kova"},
      {"./data/../kova", here + "/kova"},
      {"/srv/kova", "/srv/kova"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    ASSERT_EQ(setenv("KOVA_DESKTOP_DATA_DIR", c.given, 1), 0);
    ASSERT_TRUE(anchor_desktop_data_dir().has_value());
    // A second call changes nothing.
    ASSERT_TRUE(anchor_desktop_data_dir().has_value());
    const char* now = std::getenv("KOVA_DESKTOP_DATA_DIR");
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(std::string(now), c.after);
  }
  unsetenv("KOVA_DESKTOP_DATA_DIR");
  EXPECT_TRUE(anchor_desktop_data_dir().has_value());
  EXPECT_EQ(std::getenv("KOVA_DESKTOP_DATA_DIR"), nullptr);
  if (restore) setenv("KOVA_DESKTOP_DATA_DIR", restore->c_str(), 1);
}

}  // namespace
}  // namespace kova::os
