/*
 * Checks how a Door is parsed from text, read from disk and tested for a living process, and how
 * the data folder is chosen from an environment. Most tests run a table of named cases, with
 * SCOPED_TRACE adding the case's name to a failure. Environments are passed in as values, so the
 * process's own variables are not changed. The liveness test makes a child of its own to get a pid
 * that has just gone out of use.
 */
#include "kova/link/door.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "kova/link/environment.h"
#include "kova/os/data_dir.h"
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
  // A row expects either a complete Door or nothing, so one bad key spoils the whole text. The pid
  // is a signed 32-bit number: 2147483648 is one above its maximum and is refused, while -1
  // parses. A protocol of -2 does not.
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
  // The folder is still empty here: a missing file gives an empty result, the same as unreadable
  // text.
  EXPECT_EQ(Door::read(dir.path()), std::nullopt);
  std::filesystem::create_directories(dir.path() / "kovad");
  // The temporary stream is closed at the end of the statement, so the text is on file before the
  // read below.
  std::ofstream(dir.path() / "kovad" / "door.json")
      << R"({"address":"s","token":"t","node":"n","pid":7,"protocol":2})";
  EXPECT_EQ(Door::file(dir.path()), dir.path() / "kovad" / "door.json");
  EXPECT_EQ(Door::read(dir.path()), (Door{"s", "t", "n", 7, 2}));
}

TEST(Door, TheDataFolderFollowsTheGivenEnvironment) {
  const std::filesystem::path kova2 = "com.quorlan.kova2";
  // Asked of the user database and not of HOME, because the last two cases have HOME empty or
  // absent and must still find a folder.
  const std::optional<std::string> user_home = os::user_database_home();
  ASSERT_TRUE(user_home);
  struct Case {
    const char* name;
    Environment environment;
    std::filesystem::path folder;
  };
  // The rows run in order of precedence: the app's own variable, an absolute XDG data home, HOME,
  // then the user database. A relative path is kept in the first, but makes the second be passed
  // over.
  const Case cases[] = {
      {"the variable, unchanged",
       {{"KOVA_DESKTOP_DATA_DIR", "/tmp/kova-door-test"}, {"HOME", "/home/u"}},
       "/tmp/kova-door-test"},
      {"the variable before the XDG data home",
       {{"KOVA_DESKTOP_DATA_DIR", "rel/dir"}, {"XDG_DATA_HOME", "/x"}},
       "rel/dir"},
      {"an empty variable is ignored",
       {{"KOVA_DESKTOP_DATA_DIR", ""}, {"HOME", "/home/u"}},
       std::filesystem::path("/home/u/.local/share") / kova2},
      {"the XDG data home", {{"XDG_DATA_HOME", "/x"}, {"HOME", "/home/u"}}, "/x" / kova2},
      {"a relative XDG data home is not one",
       {{"XDG_DATA_HOME", "x"}, {"HOME", "/home/u"}},
       std::filesystem::path("/home/u/.local/share") / kova2},
      {"no home: the user database's",
       {{"KOVA_DESKTOP_DATA_DIR", ""}, {"HOME", ""}},
       std::filesystem::path(*user_home) / ".local" / "share" / kova2},
      {"nothing at all", {}, std::filesystem::path(*user_home) / ".local" / "share" / kova2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Door::data_folder(c.environment), c.folder);
  }
}

TEST(Door, TheProcessEnvironmentIsReadWhole) {
  const Environment environment = process_environment();
  const char* path = std::getenv("PATH");
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(value_of(environment, "PATH"), std::string(path));
  // Compared with nullopt and not with an empty string, since a variable may be set and empty.
  EXPECT_EQ(value_of(environment, "KOVA_NO_SUCH_VARIABLE_IN_TESTS"), std::nullopt);
}

TEST(Door, AliveMeansTheProcessExists) {
  const pid_t child = ::fork();
  // _exit leaves at once, without running the exit handlers or flushing the buffers copied from
  // the test process.
  if (child == 0) ::_exit(0);
  // Must come before waitpid, where the -1 of a failed fork would mean a wait for any child.
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  struct Case {
    const char* name;
    std::int32_t pid;
    bool alive;
  };
  // Zero and -1 address groups of processes when given to kill, so they must not count as a living
  // daemon. Pid 1 exists even though an ordinary user may not signal it. The child's pid is free
  // because it was reaped above; as a zombie it would still exist.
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
