// The integration files in a temporary HOME with a fake Steam tree.
#include "kova/games_native/config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"

namespace config_test {

using namespace kova::games_native;
using kova::games::GsiGame;
namespace fs = std::filesystem;

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct SteamHome {
  kova::testkit::TempDir home;
  kova::testkit::ScopedEnv env{"HOME", home.path().string()};
  fs::path steam() const { return home.path() / ".local" / "share" / "Steam"; }
  fs::path dota_cfg(const fs::path& library) const {
    return library / "steamapps" / "common" / "dota 2 beta" / "game" / "dota" / "cfg";
  }
  fs::path csgo(const fs::path& library) const {
    return library / "steamapps" / "common" / "Counter-Strike Global Offensive" / "game" / "csgo";
  }
};

TEST(GsiConfig, RenderedText) {
  const std::string dota = render_gsi_config(GsiGame::Dota2, "", "");
  EXPECT_EQ(dota.size(), 181U);
  EXPECT_EQ(render_gsi_config(GsiGame::Cs2, "", "").size(), 229U);
  const std::string uri = "http://127.0.0.1:5/kova/gsi/v1";
  const std::string text = render_gsi_config(GsiGame::Dota2, uri, "ab\"c\nd");
  EXPECT_EQ(text.size(), 181U + uri.size() + 6);
  EXPECT_EQ(text,
            "\"Kova Local GSI v1\"\n{\n\"uri\" \"http://127.0.0.1:5/kova/gsi/v1\"\n"
            "\"timeout\" \"2.0\"\n\"buffer\" \"0.1\"\n\"throttle\" \"0.1\"\n\"heartbeat\" \"1.0\"\n"
            "\"auth\"\n{\n\"token\" \"ab c d\"\n}\n\"data\"\n{\n\"provider\" \"1\"\n\"map\" \"1\"\n"
            "\"player\" \"1\"\n\"hero\" \"1\"\n}\n}\n");
  EXPECT_EQ(sanitize_config_value("a\tb\x7f"
                                  "c\u0085d\u00a0"),
            "a b c d\u00a0");
}

TEST(GsiConfig, LibraryPathLines) {
  struct Case {
    std::string line;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {"\t\t\"path\"\t\t\"/games/lib\"", fs::path("/games/lib")},
      {"\t\t\"path\"\t\t\"/games\\\\lib\"", fs::path("/games\\lib")},
      {"\t\t\"Path\"\t\t\"/games/lib\"", std::nullopt},
      {"\t\t\"label\"\t\t\"/games/lib\"", std::nullopt},
      // Mended: these would name a folder below the working folder.
      {"\t\t\"path\"", std::nullopt},
      {"\t\t\"path\"\t\t\"\"", std::nullopt},
      {"\t\t\"path\"\t\t\"games/lib\"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_library_path_line(c.line), c.expected) << c.line;
}

TEST(GsiConfig, DiscoverLibraries) {
  {
    kova::testkit::ScopedEnv unset("HOME", std::nullopt);
    EXPECT_TRUE(discover_steam_libraries().empty());
    EXPECT_EQ(install_gsi_config(GsiGame::Dota2, "u", "t", discover_steam_libraries()).error(),
              GsiConfigError{GsiConfigError::NotInstalled{GsiGame::Dota2}});
  }
  SteamHome h;
  EXPECT_EQ(discover_steam_libraries(), std::vector<fs::path>{h.steam()});
  const fs::path other = h.home.path() / "b-lib";
  write(h.steam() / "steamapps" / "libraryfolders.vdf",
        "\"libraryfolders\"\r\n{\r\n\t\"0\"\r\n\t{\r\n\t\t\"path\"\t\t\"" + h.steam().string() +
            "\"\r\n\t}\r\n\t\"1\"\r\n\t{\r\n\t\t\"path\"\t\t\"" + other.string() +
            "\"\r\n\t}\r\n\t\"2\"\r\n\t{\r\n\t\t\"path\"\t\t\"" + other.string() +
            "\"\r\n\t\t\"path\"\t\t\"\"\r\n\t}\r\n}\r\n");
  auto expected = std::vector<fs::path>{h.steam(), other};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(discover_steam_libraries(), expected);
}

TEST(GsiConfig, InstallCreatesFoldersAndReplacesOurOwnFile) {
  SteamHome h;
  const fs::path empty_lib = h.home.path() / "empty";
  const fs::path lib = h.home.path() / "lib";
  fs::create_directories(empty_lib);
  fs::create_directories(h.dota_cfg(lib));
  fs::create_directories(h.csgo(lib));
  const std::vector<fs::path> libraries{empty_lib, lib};

  const auto dota = install_gsi_config(GsiGame::Dota2, "http://u", "tok", libraries);
  ASSERT_TRUE(dota);
  const fs::path dota_file =
      fs::canonical(h.dota_cfg(lib)) / "gamestate_integration" / "gamestate_integration_kova.cfg";
  EXPECT_EQ(dota->path, dota_file);
  EXPECT_EQ(dota->bytes, 181U + 8 + 3);
  EXPECT_EQ(read(dota_file), render_gsi_config(GsiGame::Dota2, "http://u", "tok"));
  // A later session's install replaces the file.
  ASSERT_TRUE(install_gsi_config(GsiGame::Dota2, "http://v", "tok2", libraries));
  EXPECT_EQ(read(dota_file), render_gsi_config(GsiGame::Dota2, "http://v", "tok2"));

  const auto cs2 = install_gsi_config(GsiGame::Cs2, "http://u", "tok", libraries);
  ASSERT_TRUE(cs2);
  EXPECT_EQ(cs2->path, fs::canonical(h.csgo(lib)) / "cfg" / "gamestate_integration_kova.cfg");
  // No temporary file is left behind.
  for (const auto& entry : fs::directory_iterator(h.csgo(lib) / "cfg")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".kova-"));
  }

  EXPECT_TRUE(dota->remove());
  EXPECT_FALSE(fs::exists(dota_file));
  EXPECT_TRUE(dota->remove());  // gone meanwhile: nothing to remove

  EXPECT_EQ(install_gsi_config(GsiGame::Dota2, "u", "t", {empty_lib}).error(),
            GsiConfigError{GsiConfigError::NotInstalled{GsiGame::Dota2}});
}

TEST(GsiConfig, ForeignFilesAreLeftByteForByte) {
  struct Case {
    const char* name;
    std::string foreign;
  };
  const Case cases[] = {
      {"another title", "\"Someone else\"\n{\n}\n"},
      // Too large to be ours: not read, and not an error.
      {"over 4 MiB", std::string((4 << 20) + 1, 'x')},
  };
  for (const Case& c : cases) {
    SteamHome h;
    const fs::path lib = h.home.path() / "lib";
    const fs::path file = h.csgo(lib) / "cfg" / "gamestate_integration_kova.cfg";
    write(file, c.foreign);
    const auto refused = install_gsi_config(GsiGame::Cs2, "u", "t", {lib});
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error(), GsiConfigError{GsiConfigError::Foreign{fs::canonical(file)}})
        << c.name;
    EXPECT_EQ(read(file), c.foreign) << c.name;
    // The sweep passes it by and goes on to our own file.
    const fs::path ours = h.dota_cfg(lib) / "gamestate_integration_kova.cfg";
    write(ours, std::string(kGsiConfigTitle) + "\n");
    EXPECT_EQ(remove_all_gsi_configs({lib}), 1U) << c.name;
    EXPECT_FALSE(fs::exists(ours)) << c.name;
    EXPECT_EQ(read(file), c.foreign) << c.name;

    // Rewritten by the user after the install: remove refuses.
    fs::remove(file);
    const auto installed = install_gsi_config(GsiGame::Cs2, "u", "t", {lib});
    ASSERT_TRUE(installed) << c.name;
    write(file, c.foreign);
    const auto removed = installed->remove();
    ASSERT_FALSE(removed) << c.name;
    EXPECT_EQ(removed.error(), GsiConfigError{GsiConfigError::Foreign{installed->path}}) << c.name;
    EXPECT_EQ(read(file), c.foreign) << c.name;
  }
}

TEST(GsiConfig, SweepRemovesOurFilesOnce) {
  SteamHome h;
  const fs::path lib = h.home.path() / "lib";
  const std::string ours = std::string(kGsiConfigTitle) + "\n{\n}\n";
  write(h.dota_cfg(lib) / "gamestate_integration_kova.cfg", ours);
  write(h.dota_cfg(lib) / "gamestate_integration" / "gamestate_integration_kova.cfg", ours);
  write(h.csgo(lib) / "cfg" / "gamestate_integration_kova.cfg", "\xff\xfe not text");
  // The same library twice: each file is considered once.
  EXPECT_EQ(remove_all_gsi_configs({lib, lib}), 2U);
  EXPECT_FALSE(fs::exists(h.dota_cfg(lib) / "gamestate_integration_kova.cfg"));
  EXPECT_TRUE(fs::exists(h.csgo(lib) / "cfg" / "gamestate_integration_kova.cfg"));
  EXPECT_EQ(remove_all_gsi_configs({lib}), 0U);
}

TEST(GsiConfig, SweepRemovesTheTemporariesOfInstallsThatEndedHalfWay) {
  SteamHome h;
  const fs::path lib = h.home.path() / "lib";
  const fs::path folder = h.csgo(lib) / "cfg";
  for (const char* name : {".kova-12-1700000000000.tmp", ".kova-7-1.tmp", ".kova-7-1",
                           "kova-7-1.tmp", "gamestate_integration_other.cfg", ".kova-notes.tmp",
                           ".kova--.tmp", ".kova-7-.tmp", ".kova-7-1x.tmp", ".kova-7-1-2.tmp"}) {
    write(folder / name, "x");
  }
  EXPECT_EQ(remove_all_gsi_configs({lib}), 0U);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  // Only our own form of name is removed: the others may be someone else's.
  EXPECT_EQ(left, (std::vector<std::string>{".kova--.tmp", ".kova-7-.tmp", ".kova-7-1",
                                            ".kova-7-1-2.tmp", ".kova-7-1x.tmp", ".kova-notes.tmp",
                                            "gamestate_integration_other.cfg", "kova-7-1.tmp"}));
}

}  // namespace config_test
