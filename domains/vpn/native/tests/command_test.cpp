// System tools run as real children: exit codes, signals, missing programs,
// time-outs, large output and a grandchild that keeps a pipe open.
#include "kova/vpn_native/command.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "kova/testkit/files.h"
#include "kova/testkit/temp_dir.h"

namespace command_test {

using namespace std::chrono_literals;
namespace command = kova::vpn_native::command;

TEST(RunCommand, ExitCodesAndSignalsAreReportedAndRefusedWhenStrict) {
  const auto three = command::run_command({"sh", "-c", "printf out; printf err >&2; exit 3"});
  ASSERT_TRUE(three.has_value()) << three.error();
  EXPECT_TRUE(WIFEXITED(three->status));
  EXPECT_EQ(WEXITSTATUS(three->status), 3);
  EXPECT_EQ(three->stdout_bytes, "out");
  EXPECT_EQ(three->stderr_bytes, "err");
  EXPECT_EQ(command::run_command_strict({"sh", "-c", "exit 3"}).error(), "vpn.command_refused");

  const auto killed = command::run_command({"sh", "-c", "kill -KILL $$"});
  ASSERT_TRUE(killed.has_value());
  EXPECT_TRUE(WIFSIGNALED(killed->status));
  EXPECT_EQ(command::run_command_strict({"sh", "-c", "kill -KILL $$"}).error(),
            "vpn.command_refused");

  const auto clean = command::run_command_strict({"/bin/echo", "a", "b c"});
  ASSERT_TRUE(clean.has_value());
  EXPECT_EQ(clean->status, 0);
  EXPECT_EQ(clean->stdout_bytes, "a b c\n");
}

TEST(RunCommand, AMissingProgramFailsToSpawn) {
  EXPECT_EQ(command::run_command({"kova-no-such-tool-anywhere"}).error(), "vpn.spawn_failed");
  EXPECT_EQ(command::run_command({"/nonexistent/tool"}).error(), "vpn.spawn_failed");
}

TEST(RunCommand, ATimedOutToolIsKilledAndCollected) {
  const kova::testkit::TempDir dir;
  const std::filesystem::path pid_file = dir.path() / "pid";
  const auto start = std::chrono::steady_clock::now();
  const auto result = command::run_command(
      {"sh", "-c", "echo $$ > '" + pid_file.string() + "'; exec sleep 30"}, {.timeout = 300ms});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(result.error(), "vpn.command_timeout");
  const std::string pid = kova::testkit::read_file(pid_file);
  ASSERT_FALSE(pid.empty());
  // A zombie would keep its /proc entry until collected.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + pid.substr(0, pid.find('\n'))));
}

TEST(RunCommand, MegabytesOnBothStreamsAreCollectedWhole) {
  const auto result =
      command::run_command({"sh", "-c", "head -c 3000000 /dev/zero; head -c 200000 /dev/zero >&2"});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->stdout_bytes.size(), 3'000'000u);
  EXPECT_EQ(result->stderr_bytes.size(), 200'000u);
  EXPECT_EQ(result->status, 0);
}

TEST(RunCommand, AGrandchildHoldingThePipeDoesNotHoldTheCaller) {
  const auto start = std::chrono::steady_clock::now();
  const auto result = command::run_command({"sh", "-c", "sleep 30 & echo $!"}, {.timeout = 700ms});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_LT(took, 5s);
  EXPECT_EQ(result->status, 0);
  const int grandchild = std::stoi(result->stdout_bytes);
  ASSERT_GT(grandchild, 1);
  ::kill(grandchild, SIGKILL);
}

}  // namespace command_test
