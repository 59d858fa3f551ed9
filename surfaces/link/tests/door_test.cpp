#include "kova/link/door.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "kova/testkit/temp_dir.h"

namespace kova::link {
namespace door_test {

TEST(Door, ReadsTheFiveKeysStrictlyAndIgnoresOthers) {
  const Door door{
      .address = "/d/kovad/node.sock", .token = "t", .node = "n", .pid = 42, .protocol = 2};
  struct Case {
    const char* name;
    std::string text;
    std::optional<Door> expected;
  };
  const Case cases[] = {
      {"all five",
       R"({"address":"/d/kovad/node.sock","token":"t","node":"n","pid":42,"protocol":2})", door},
      {"an extra key",
       R"({"x":[1],"address":"/d/kovad/node.sock","token":"t","node":"n","pid":42,"protocol":2})",
       door},
      {"no protocol", R"({"address":"a","token":"t","node":"n","pid":42})", std::nullopt},
      {"pid as text", R"({"address":"a","token":"t","node":"n","pid":"42","protocol":2})",
       std::nullopt},
      {"pid beyond 32 bits",
       R"({"address":"a","token":"t","node":"n","pid":2147483648,"protocol":2})", std::nullopt},
      {"negative protocol", R"({"address":"a","token":"t","node":"n","pid":1,"protocol":-2})",
       std::nullopt},
      {"token null", R"({"address":"a","token":null,"node":"n","pid":1,"protocol":2})",
       std::nullopt},
      {"negative pid", R"({"address":"a","token":"t","node":"n","pid":-1,"protocol":2})",
       Door{"a", "t", "n", -1, 2}},
      {"not JSON", "{", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_door(c.text), c.expected);
  }
}

TEST(Door, IsReadFromTheKovadFolderOfTheDataFolder) {
  const testkit::TempDir dir;
  EXPECT_EQ(Door::read(dir.path()), std::nullopt);
  std::filesystem::create_directories(dir.path() / "kovad");
  std::ofstream(dir.path() / "kovad" / "door.json")
      << R"({"address":"s","token":"t","node":"n","pid":7,"protocol":2})";
  EXPECT_EQ(Door::file(dir.path()), dir.path() / "kovad" / "door.json");
  EXPECT_EQ(Door::read(dir.path()), (Door{"s", "t", "n", 7, 2}));
}

TEST(Door, ANonEmptyDataFolderVariableNamesTheFolder) {
  const char* saved = std::getenv("KOVA_DESKTOP_DATA_DIR");
  const std::optional<std::string> before =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("KOVA_DESKTOP_DATA_DIR", "/tmp/kova-door-test", 1);
  EXPECT_EQ(Door::data_folder(), std::filesystem::path("/tmp/kova-door-test"));
  ::setenv("KOVA_DESKTOP_DATA_DIR", "", 1);
  const auto fallback = Door::data_folder();
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->filename(), "com.quorlan.kova2");
  if (before) {
    ::setenv("KOVA_DESKTOP_DATA_DIR", before->c_str(), 1);
  } else {
    ::unsetenv("KOVA_DESKTOP_DATA_DIR");
  }
}

TEST(Door, AliveMeansTheProcessExists) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  struct Case {
    const char* name;
    std::int32_t pid;
    bool alive;
  };
  const Case cases[] = {
      {"zero", 0, false},
      {"minus one", -1, false},
      {"this process", static_cast<std::int32_t>(::getpid()), true},
      {"init", 1, true},
      {"a reaped child", static_cast<std::int32_t>(child), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Door door;
    door.pid = c.pid;
    EXPECT_EQ(door.is_alive(), c.alive);
  }
}

}  // namespace door_test
}  // namespace kova::link
