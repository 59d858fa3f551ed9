#include "kova/os/user_dirs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"

namespace user_dirs_test {

using kova::os::pictures_dir;
using kova::os::user_dir_from;
namespace fs = std::filesystem;

TEST(UserDirs, ThePicturesLineOfTheFileNamesTheFolder) {
  const fs::path home = "/home/анна";
  struct Case {
    const char* text;
    std::optional<fs::path> folder;
  };
  const Case cases[] = {
      {"XDG_PICTURES_DIR=\"$HOME/Изображения\"\n", home / "Изображения"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_PICTURES_DIR = \"/srv/фото\"  \r\n",
       fs::path("/srv/фото")},
      {"XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME/b\"\n", home / "b"},
      {"XDG_PICTURES_DIR=\"$HOME/with \\\"quote\\\"\"", home / "with \"quote\""},
      // Turned off (the home folder itself), relative, unquoted, other keys,
      // a way out of the folder.
      {"XDG_PICTURES_DIR=\"$HOME/\"\n", std::nullopt},
      {"XDG_PICTURES_DIR=\"Pictures\"\n", std::nullopt},
      {"XDG_PICTURES_DIR=$HOME/Pictures\n", std::nullopt},
      {"XDG_PICTURES_DIR_OLD=\"$HOME/old\"\nXDG_VIDEOS_DIR=\"$HOME/v\"\n", std::nullopt},
      {"XDG_PICTURES_DIR=\"$HOME/../../etc\"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(user_dir_from(c.text, "XDG_PICTURES_DIR", home), c.folder) << c.text;
  }
}

TEST(UserDirs, ThePicturesFolderFallsBackToPicturesInTheHomeFolder) {
  const kova::testkit::TempDir dir;
  const kova::testkit::ScopedEnv home("HOME", dir.path().string());
  const kova::testkit::ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "config").string());
  EXPECT_EQ(pictures_dir(), dir.path() / "Pictures");
  fs::create_directories(dir.path() / "config");
  std::ofstream(dir.path() / "config" / "user-dirs.dirs")
      << "XDG_PICTURES_DIR=\"$HOME/Снимки\"\n";
  EXPECT_EQ(pictures_dir(), dir.path() / "Снимки");
  // A relative configuration folder is not one: ~/.config is read.
  const kova::testkit::ScopedEnv relative("XDG_CONFIG_HOME", std::string("config"));
  EXPECT_EQ(pictures_dir(), dir.path() / "Pictures");
}

}  // namespace user_dirs_test
