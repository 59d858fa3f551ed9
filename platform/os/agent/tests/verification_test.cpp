// The verification command runner over real children: refusals, bounded
// output, exit statuses, leftovers in the group, deadlines and stops.
#include "kova/os/agent/verification.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "kova/testkit/temp_dir.h"

namespace verification_test {

namespace fs = std::filesystem;
using kova::os::agent::run_verification_command;
using kova::os::agent::VerificationError;
using namespace std::chrono_literals;

class VerificationRunner : public ::testing::Test {
 protected:
  // A shell script in the temporary folder, run as "/bin/sh <path>".
  std::string script(const std::string& name, const std::string& body) {
    const fs::path path = temp_.path() / name;
    std::ofstream(path) << body;
    return "/bin/sh " + path.string();
  }

  kova::testkit::TempDir temp_;
  // Lowered at the start of each test, since the fixture is built anew. It is atomic because a
  // second thread raises it while a command is running.
  std::atomic<bool> stop_{false};
};

TEST_F(VerificationRunner, RefusalsBeforeAnythingStarts) {
  // Serves two rows: as a workspace it is no folder, and as a program it has no execute
  // permission.
  const std::string file = temp_.file("plain");
  std::ofstream(file) << "not a program\n";
  ::chmod(file.c_str(), 0644);
  std::atomic<bool> stopped{true};
  // The flag is held by pointer because an atomic cannot be copied into a row.
  struct Case {
    fs::path dir;
    std::string command;
    const std::atomic<bool>* stop;
    std::chrono::nanoseconds timeout;
    VerificationError error;
  };
  // Each row breaks one condition. A raised stop, a zero time limit and a blank command, here with
  // a wide Unicode space, are Unavailable. So is a program that cannot be found, whereas one that
  // is found but cannot be executed is Failed.
  const Case cases[] = {
      {temp_.path(), "true", &stopped, 10s, VerificationError::Unavailable},
      {temp_.path(), "true", &stop_, 0s, VerificationError::Unavailable},
      {temp_.path(), " \t\u3000 ", &stop_, 10s, VerificationError::Unavailable},
      {temp_.path() / "plain", "true", &stop_, 10s, VerificationError::WorkspaceMissing},
      {temp_.path() / "missing", "true", &stop_, 10s, VerificationError::WorkspaceMissing},
      {temp_.path(), "kova-no-such-program --x", &stop_, 10s, VerificationError::Unavailable},
      {temp_.path(), "./plain", &stop_, 10s, VerificationError::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(run_verification_command(c.dir, c.command, *c.stop, c.timeout).error(), c.error);
  }
}

TEST_F(VerificationRunner, KeepsTheNewestBytesOfBothStreamsRepaired) {
  // 150,000 two-byte characters and an "x": the cut splits a character.
  const auto out = run_verification_command(
      temp_.path(),
      script("big.sh", "head -c 300000 /dev/zero | sed 's/\\x0/\\xc3\\xa9/g' | head -c 300000\n"
                       "printf x\n"),
      stop_, 60s);
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->success);
  EXPECT_EQ(out->exit, 0);
  EXPECT_TRUE(out->truncated);
  // Of 300,001 bytes the newest 262,144 are kept and 37,857 dropped. That number is odd, so the
  // kept part begins with the second byte of a character. This byte is replaced by the three-byte
  // replacement character, which makes the text 262,144 - 1 + 3 = 262,146 bytes long.
  EXPECT_EQ(out->total, 300'001U);
  EXPECT_TRUE(out->text.starts_with("\xEF\xBF\xBD\xC3\xA9"));
  EXPECT_TRUE(out->text.ends_with("\xC3\xA9x"));
  EXPECT_EQ(out->text.size(), 262'144U - 1 + 3);
}

TEST_F(VerificationRunner, ExitStatusesAndStandardError) {
  // A command that ran and failed is still a result, not an error. The two lines are looked for
  // separately, as their order across the two streams is not relied on, and together they make 8
  // bytes.
  const auto failed =
      run_verification_command(temp_.path(), script("fail.sh", "echo out\necho err >&2\nexit 1\n"),
                               stop_, 60s);
  ASSERT_TRUE(failed.has_value());
  EXPECT_FALSE(failed->success);
  EXPECT_EQ(failed->exit, 1);
  EXPECT_NE(failed->text.find("out\n"), std::string::npos);
  EXPECT_NE(failed->text.find("err\n"), std::string::npos);
  EXPECT_EQ(failed->total, 8U);
  EXPECT_FALSE(failed->truncated);

  // The shell kills itself by signal, so there is no exit status to report and the field stays
  // empty.
  const auto killed = run_verification_command(temp_.path(), script("kill.sh", "kill -9 $$\n"),
                                               stop_, 60s);
  ASSERT_TRUE(killed.has_value());
  EXPECT_FALSE(killed->success);
  EXPECT_FALSE(killed->exit.has_value());
}

TEST_F(VerificationRunner, RunsInTheFolderAndLeftoversInTheGroupEndWithIt) {
  // The background sleep inherits the script's output and would keep it open for 60 seconds.
  // Finishing within 4 shows that the runner does not wait for it once the shell has exited.
  const auto started = std::chrono::steady_clock::now();
  const auto out = run_verification_command(
      temp_.path(), script("bg.sh", "sleep 60 &\npwd\n"), stop_, 60s);
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->success);
  EXPECT_EQ(out->text, temp_.path().string() + "\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
}

TEST_F(VerificationRunner, DeadlineAndStopEndTheCommand) {
  const std::string sleeper = script("sleep.sh", "sleep 60\n");
  const auto started = std::chrono::steady_clock::now();
  // This run must come first, while the stop flag is still down, so that only the deadline of 200
  // ms can end it.
  EXPECT_EQ(run_verification_command(temp_.path(), sleeper, stop_, 200ms).error(),
            VerificationError::Failed);
  // The delay lets the command start: a flag raised beforehand would be answered with Unavailable,
  // not Failed. With 60 seconds allowed, the stop is what ends this second run.
  std::thread stopper([this] {
    std::this_thread::sleep_for(200ms);
    stop_.store(true, std::memory_order_release);
  });
  EXPECT_EQ(run_verification_command(temp_.path(), sleeper, stop_, 60s).error(),
            VerificationError::Failed);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

}  // namespace verification_test
