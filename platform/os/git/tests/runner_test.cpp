// The bounded runner over real children: output bounds and repair, exit
// statuses, deadlines and the process-wide limit of output readers.
#include "kova/os/git/runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "git_fixture.h"
#include "kova/testkit/threads.h"

namespace runner_test {

using kova::os::git::BoundedCommand;
using kova::os::git::GitFailure;
using kova::os::git::run_bounded;
using kova::os::git::run_git;
using namespace std::chrono_literals;

// Wraps a shell line as a command with no added environment. Tests that need another folder or
// variables change the returned value.
BoundedCommand shell(const std::string& line) {
  return {.program = "/bin/sh", .directory = "/", .args = {"-c", line}, .environment = {}};
}

// A reader may end a little after run_bounded has returned, so the count is polled, up to 1000
// times 10 ms, about 10 seconds, before it must be zero.
void wait_for_no_readers() {
  for (int i = 0; i < 1000 && kova::os::git::live_output_readers() != 0; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(kova::os::git::live_output_readers(), 0U);
}

TEST(RunBounded, KeepsAtMostTheLimitAndRepairsInvalidUtf8) {
  struct Case {
    const char* line;
    std::size_t size;
    bool truncated;
    std::string prefix;
  };
  // 262144 bytes is the limit: exactly that many pass whole, and one more sets truncated. The
  // invalid byte in "x\377y" grows to three, so 1 + 3 + 1 gives 5. In the last row 87381
  // replacements of three bytes make 262143, and another would pass the limit.
  const Case cases[] = {
      {"head -c 262144 /dev/zero | tr '\\0' a", 262'144, false, "aaa"},
      {"head -c 262145 /dev/zero | tr '\\0' a", 262'144, true, "aaa"},
      {"printf 'x\\377y'", 5, false, "x\xEF\xBF\xBDy"},
      // Every byte becomes a three-byte replacement: cut at a character.
      {"head -c 262144 /dev/zero | tr '\\0' '\\377'", 262'143, true, "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto out = run_bounded(shell(c.line), 30s);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->text.size(), c.size);
    EXPECT_EQ(out->truncated, c.truncated);
    EXPECT_TRUE(out->text.starts_with(c.prefix));
  }
  // The reader count belongs to the whole process, and a later test expects exactly eight, so none
  // may be left over.
  wait_for_no_readers();
}

TEST(RunBounded, RunsInTheFolderWithTheAddedEnvironment) {
  BoundedCommand command = shell("pwd; echo \"$KOVA_RUNNER_TEST\"");
  command.directory = "/usr";
  // The variable reaches the child through the command alone; the test process never sets it.
  command.environment = {{"KOVA_RUNNER_TEST", "set"}};
  const auto out = run_bounded(command, 30s);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->text, "/usr\nset\n");
}

TEST(RunBounded, ExitStatusesMissingProgramsAndDeadlines) {
  // A non-zero exit status drops the output: "out" was printed, yet the caller gets only the
  // error.
  EXPECT_EQ(run_bounded(shell("echo out; exit 3"), 30s).error(), GitFailure::Failed);
  // $$ is the shell's own process id, so this child ends by a signal and not by an exit status.
  // Both give the same error.
  EXPECT_EQ(run_bounded(shell("kill -9 $$"), 30s).error(), GitFailure::Failed);
  EXPECT_EQ(run_bounded({.program = "/nonexistent/kova-git", .directory = "/", .args = {},
                         .environment = {}},
                        30s)
                .error(),
            GitFailure::NotFound);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(run_bounded(shell("sleep 30"), 200ms).error(), GitFailure::Unavailable);
  // Ten seconds leaves room for a slow machine and is still far below the child's 30, so it shows
  // that the run ended at its deadline and did not wait for the sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  wait_for_no_readers();
}

TEST(RunBounded, EightStrandedReadersRefuseTheNextRunAtOnce) {
  // Each child ends as soon as it has left a descendant in a session of its
  // own (out of reach of the group kill, once the descendant says it is
  // there) that keeps the output pipe open until the test lets it go.
  kova::testkit::TempDir temp;
  // One file releases all the descendants, since each of them polls for it.
  const std::string stop = temp.file("stop");
  for (int i = 0; i < 8; ++i) {
    // Each child has its own ready file and exits only once that file exists. Exiting earlier
    // could let the group kill reach the descendant before setsid has taken it out of the group.
    const std::string ready = temp.file("ready-" + std::to_string(i));
    const std::string line = "setsid sh -c 'touch " + ready + "; while [ ! -e " + stop +
                             " ]; do sleep 0.02; done' & while [ ! -e " + ready +
                             " ]; do sleep 0.01; done; exit 1";
    // The error comes from the shell's exit 1. The run returns while the descendant still holds
    // the pipe, so its reader stays counted.
    EXPECT_EQ(run_bounded(shell(line), 30s).error(), GitFailure::Failed);
  }
  EXPECT_EQ(kova::os::git::live_output_readers(), 8U);
  // With eight readers live the run is refused with Unavailable, although the command itself would
  // succeed.
  EXPECT_EQ(run_bounded(shell("echo hi"), 30s).error(), GitFailure::Unavailable);
  // The descendants leave their loops and close the pipe, the readers see the end of the output,
  // and runs work again.
  git_fixture::write_file(stop, "");
  wait_for_no_readers();
  EXPECT_EQ(run_bounded(shell("echo hi"), 30s)->text, "hi\n");
}

// An output reader that cannot start fails the run at once: the child is
// not waited for and the reader slot is given back.
TEST(RunBoundedDeathTest, AReaderThatCannotStartFailsTheRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can hold a process to a task limit";
  // The threadsafe style starts the test binary afresh for the child, so threads and readers of
  // earlier tests are not part of it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto run_under_limit = [] {
    // The one task left is taken by the child process, so the reader thread is what fails to
    // start. Exit code 100 sets a limit that could not be applied apart from the results below.
    if (!kova::testkit::allow_only_more_tasks(1)) std::_Exit(100);
    const auto started = std::chrono::steady_clock::now();
    const auto out = run_bounded(
        {.program = "/bin/sleep", .directory = "/", .args = {"30"}, .environment = {}}, 30s);
    if (out) std::_Exit(50);
    const bool waited = std::chrono::steady_clock::now() - started > 10s;
    // The exit code carries three findings: the error itself, 10 more if a reader slot is still
    // taken, and 20 more if the child was waited for. The plain value of Unavailable therefore
    // means that all three are as expected.
    std::_Exit(static_cast<int>(out.error()) + (kova::os::git::live_output_readers() ? 10 : 0) +
               (waited ? 20 : 0));
  };
  EXPECT_EXIT(run_under_limit(),
              ::testing::ExitedWithCode(static_cast<int>(GitFailure::Unavailable)), "");
}

TEST(FindGit, WithoutPathThereIsNoGitForTheLifeOfTheProcess) {
  // A fresh process, so that git has not been looked up yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in a child process, so the removed PATH does not reach other tests. Exit
  // code 0 needs all three checks to hold.
  EXPECT_EXIT(
      {
        ::unsetenv("PATH");
        bool unavailable = run_git("/", {"--version"}).error() == GitFailure::Unavailable;
        // Found once per process: a PATH set later changes nothing.
        ::setenv("PATH", "/usr/bin:/bin", 1);
        unavailable = unavailable && !kova::os::git::find_git().has_value() &&
                      run_git("/", {"--version"}).error() == GitFailure::Unavailable;
        std::_Exit(unavailable ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

class RunGitWithIndex : public git_fixture::GitRepo {};

TEST_F(RunGitWithIndex, TakesOneToFourArguments) {
  // The index lies outside the repository, so read-tree fills this file and leaves the
  // repository's own index alone.
  const std::string index = (temp_.path() / "index").string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<GitFailure> error;
  };
  // The list includes the git subcommand. An empty list and one of five strings are refused with
  // Unavailable, while two and four strings run.
  const Case cases[] = {
      {"no arguments", {}, GitFailure::Unavailable},
      {"one", {"read-tree", "HEAD"}, std::nullopt},
      {"four", {"ls-files", "--stage", "--", "a.txt"}, std::nullopt},
      {"five", {"ls-files", "--stage", "--", "a.txt", "b.txt"}, GitFailure::Unavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = kova::os::git::run_git_with_index(repo_.string(), index, c.args);
    if (c.error) {
      ASSERT_FALSE(out.has_value());
      EXPECT_EQ(out.error(), *c.error);
    } else {
      EXPECT_TRUE(out.has_value());
    }
  }
}

TEST(ReadHeadCommit, ReadsTheHeadOfARepositoryOnly) {
  kova::testkit::TempDir temp;
  // The folder exists but is no repository yet, so there is no head to read.
  EXPECT_FALSE(kova::os::git::read_head_commit(temp.path().string()).has_value());
  // This test does not use the repository fixture, so the identity a commit needs is given on the
  // command line.
  ASSERT_TRUE(git_fixture::sh(temp.path(), "git init -q . && git -c user.name=a -c user.email=a@b "
                                           "commit -q --allow-empty -m x"));
  const auto head = kova::os::git::read_head_commit(temp.path().string());
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(*head, git_fixture::sh_out(temp.path(), "git rev-parse HEAD"));
  EXPECT_TRUE(kova::os::git::is_object_id(*head));
}

}  // namespace runner_test
