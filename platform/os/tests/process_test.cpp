// Starting children and the tool table.
#include "kova/os/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace process_test {

int exit_code_of(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(SpawnProcess, StartsABareNameAlongThePathWithItsStreams) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const std::vector<std::string> argv = {"sh", "-c", "printf %s \"$1\"; exit 4", "sh", "a b"};
  const auto pid = kova::os::spawn_process(argv, {.out = fds[1]});
  ::close(fds[1]);
  ASSERT_TRUE(pid.has_value());
  char buffer[16] = {};
  EXPECT_EQ(::read(fds[0], buffer, sizeof buffer), 3);
  ::close(fds[0]);
  EXPECT_EQ(std::string(buffer), "a b");
  EXPECT_EQ(exit_code_of(*pid), 4);
}

TEST(SpawnProcess, AMissingProgramFailsWithItsError) {
  const std::vector<std::string> argv = {"/nonexistent/kova-no-such-tool"};
  const auto pid = kova::os::spawn_process(argv);
  ASSERT_FALSE(pid.has_value());
  EXPECT_EQ(pid.error().code, ENOENT);
}

TEST(SpawnProcess, GivesTheChildOnlyTheGivenEnvironmentAndAGroupOfItsOwn) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const std::vector<std::string> environment = {"ONLY=1"};
  const std::vector<std::string> argv = {"/bin/sh", "-c",
                                         "env | grep -v '^PWD=' | sort; ps -o pgid= -p $$"};
  const auto pid = kova::os::spawn_process(
      argv, {.out = fds[1]}, {.environment = &environment, .own_group = true});
  ::close(fds[1]);
  ASSERT_TRUE(pid.has_value());
  std::string output;
  char buffer[256];
  for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, got);
  ::close(fds[0]);
  EXPECT_EQ(exit_code_of(*pid), 0);
  EXPECT_EQ(output.substr(0, output.find('\n') + 1), "ONLY=1\n");
  EXPECT_EQ(std::stoi(output.substr(output.find('\n') + 1)), *pid);
}

TEST(ToolTable, MacToolsMapToTheirLinuxPrograms) {
  EXPECT_EQ(kova::os::tool_program("/usr/sbin/lsof"), "/usr/bin/lsof");
  EXPECT_EQ(kova::os::tool_program("/Applications/Google Chrome.app/Contents/MacOS/Google Chrome"),
            "/usr/bin/google-chrome");
  EXPECT_EQ(kova::os::tool_program("/bin/ps"), "/bin/ps");
  for (const char* name : {"/usr/sbin/networksetup", "networksetup", "route"}) {
    EXPECT_TRUE(kova::os::tool_program(name).ends_with("/kova-netsetup")) << name;
  }
  EXPECT_EQ(
      kova::os::tool_command(
          {"/usr/bin/open", "x-apple.systempreferences:com.apple.Network-Settings.extension"}),
      (std::vector<std::string>{"gnome-control-center", "network"}));
  EXPECT_EQ(kova::os::tool_command({"/usr/bin/open",
                                    "x-apple.systempreferences:com.apple.preference.security?"
                                    "Privacy_Microphone"}),
            (std::vector<std::string>{"gnome-control-center", "sound"}));
  EXPECT_EQ(kova::os::tool_command(
                {"/usr/bin/open", "x-apple.systempreferences:com.apple.preference.notifications"}),
            (std::vector<std::string>{"gnome-control-center", "notifications"}));
  kova::os::set_tool_program("route", "/tmp/fake-route");
  EXPECT_EQ(kova::os::tool_command({"route", "-n"}),
            (std::vector<std::string>{"/tmp/fake-route", "-n"}));
  kova::os::set_tool_program("route", "");
  EXPECT_TRUE(kova::os::tool_program("route").ends_with("/kova-netsetup"));
}

}  // namespace process_test
