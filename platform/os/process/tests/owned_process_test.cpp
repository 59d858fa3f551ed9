// Owned children over real processes: the group ends with the handle and
// nothing is left unreaped.
#include "kova/os/process/owned_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include "kova/testkit/processes.h"

namespace owned_process_test {

using kova::os::process::Command;
using kova::os::process::OwnedProcess;

// Reads byte by byte so that nothing after the newline is consumed. The end of the stream or an
// error also ends the line, and the newline is left out.
std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

// Whether `pid` is still a child of this process that nobody reaped.
bool unreaped_child(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

TEST(OwnedProcess, DroppingTheHandleEndsChildAndGrandchildAndReapsBoth) {
  // Orphans come to this process, so the grandchild's end can be seen.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // Both pids live outside the block because they are examined after the handle inside it is gone.
  pid_t child_pid = -1;
  pid_t grandchild = -1;
  {
    // The shell prints the background sleep's pid and then waits for it, so both processes are
    // alive when the handle is dropped.
    auto child = OwnedProcess::spawn(
        {.argv = {"/bin/sh", "-c", "sleep 60 & echo $!; wait"}, .pipe_out = true});
    ASSERT_TRUE(child.has_value());
    child_pid = child->pid();
    EXPECT_EQ(::getpgid(child_pid), child_pid);
    const kova::os::UniqueFd out = child->take_stdout();
    // Blocks until the shell has started the sleep, so the drop cannot come before the grandchild
    // exists.
    grandchild = std::stoi(read_line(out.get()));
    EXPECT_EQ(::getpgid(grandchild), child_pid);
  }
  // The child was reaped by the drop.
  int status = 0;
  // With WNOHANG a child still running would give 0 and an unreaped dead one its pid. Only -1 with
  // ECHILD shows that the destructor has reaped it.
  EXPECT_EQ(::waitpid(child_pid, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  // The grandchild was killed with the group.
  ASSERT_EQ(::waitpid(grandchild, &status, 0), grandchild);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  // The setting belongs to the whole process, so it is undone to keep later tests from adopting
  // orphans.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 0), 0);
}

TEST(OwnedProcess, DroppingAfterTheWaitStillEndsWhatTheChildLeftInItsGroup) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  pid_t grandchild = -1;
  {
    auto child =
        OwnedProcess::spawn({.argv = {"/bin/sh", "-c", "sleep 60 & echo $!"}, .pipe_out = true});
    ASSERT_TRUE(child.has_value());
    const kova::os::UniqueFd out = child->take_stdout();
    grandchild = std::stoi(read_line(out.get()));
    const auto status = child->wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    // wait() reaps the shell but signals nobody, so the SIGKILL seen below has to come from the
    // drop.
    EXPECT_FALSE(child->group_killed());
  }
  int status = 0;
  // Blocks until the sleep ends. If the drop sent no signal, the sleep would run out its 60
  // seconds and the WIFSIGNALED check would fail.
  ASSERT_EQ(::waitpid(grandchild, &status, 0), grandchild);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 0), 0);
}

TEST(OwnedProcess, AReapedChildsGroupIsSparedWhenTheCommandSaysSo) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  pid_t grandchild = -1;
  {
    auto child = OwnedProcess::spawn({.argv = {"/bin/sh", "-c", "sleep 60 & echo $!"},
                                      .pipe_out = true,
                                      .spare_group_once_reaped = true});
    ASSERT_TRUE(child.has_value());
    const kova::os::UniqueFd out = child->take_stdout();
    grandchild = std::stoi(read_line(out.get()));
    ASSERT_TRUE(child->wait().has_value());
    // Neither an explicit kill nor the drop signals the group now.
    EXPECT_TRUE(child->kill().has_value());
    // kill() reported success without sending anything; the flag is what tells the two cases
    // apart.
    EXPECT_FALSE(child->group_killed());
  }
  // A SIGKILL sent by the handle would have been taken before this one.
  EXPECT_TRUE(kova::testkit::ended_by_terminate(grandchild));
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 0), 0);

  // Before the reap the group is ended as always.
  auto running = OwnedProcess::spawn({.argv = {"sleep", "60"}, .spare_group_once_reaped = true});
  ASSERT_TRUE(running.has_value());
  EXPECT_TRUE(running->kill().has_value());
  // The command is spared in the same way as above, but this child has not been reaped, so kill()
  // goes through to the group.
  EXPECT_TRUE(running->group_killed());
  const auto ended = running->wait();
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(WTERMSIG(*ended), SIGKILL);
}

TEST(OwnedProcess, KillTwiceSucceedsAndWaitSeesTheSignal) {
  auto child = OwnedProcess::spawn({.argv = {"sleep", "60"}});
  ASSERT_TRUE(child.has_value());
  EXPECT_TRUE(child->kill().has_value());
  EXPECT_TRUE(child->group_killed());
  // The second call returns on the flag alone and sends no further signal.
  EXPECT_TRUE(child->kill().has_value());
  const auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGKILL);
}

TEST(OwnedProcess, WaitAfterTryWaitSawTheExitUsesTheKnownStatus) {
  auto child = OwnedProcess::spawn({.argv = {"sh", "-c", "exit 3"}});
  ASSERT_TRUE(child.has_value());
  std::optional<int> seen;
  // Polls up to 500 times, 10 ms apart, so a child that never exits fails the test after about
  // five seconds instead of hanging it.
  for (int i = 0; i < 500 && !seen; ++i) {
    auto polled = child->try_wait();
    ASSERT_TRUE(polled.has_value());
    seen = *polled;
    if (!seen) ::usleep(10'000);
  }
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(WEXITSTATUS(*seen), 3);
  // The pid is reaped: a second system wait would fail, the cached one does not.
  int raw = 0;
  EXPECT_EQ(::waitpid(child->pid(), &raw, WNOHANG), -1);
  const auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  // Compares the whole raw status, not just the exit code, since wait() must hand back the very
  // value try_wait() stored.
  EXPECT_EQ(*status, *seen);
}

TEST(OwnedProcess, WaitClosesStandardInputSoAReaderToTheEndFinishes) {
  auto child = OwnedProcess::spawn({.argv = {"cat"}, .pipe_in = true});
  ASSERT_TRUE(child.has_value());
  // cat ends only at the end of its input. Were the write end left open here, cat and this wait
  // would block on each other.
  const auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

TEST(OwnedProcess, AMissingProgramAndANegativeGroupAreRefused) {
  // A missing program is an error of the spawn itself; the caller gets no handle to a child that
  // exited.
  EXPECT_EQ(OwnedProcess::spawn({.argv = {"/nonexistent/kova-tool"}}).error().code, ENOENT);
  // 0 would be this process's own group, -1 every process it may signal.
  for (const pid_t group : {-5, -1, 0}) {
    const auto killed = kova::os::process::kill_process_group(group);
    ASSERT_FALSE(killed.has_value()) << group;
    EXPECT_EQ(killed.error().os.code, EINVAL) << group;
    EXPECT_EQ(kova::os::process::message(killed.error()), "invalid process group") << group;
  }
}

TEST(OwnedProcess, AGroupThatIsGoneCountsAsKilled) {
  auto child = OwnedProcess::spawn({.argv = {"true"}});
  ASSERT_TRUE(child.has_value());
  const pid_t group = child->pid();
  ASSERT_TRUE(child->wait().has_value());
  // The reaped child was the group's only member, so the system answers ESRCH, which is taken as
  // success.
  EXPECT_TRUE(kova::os::process::kill_process_group(group).has_value());
}

TEST(OwnedProcess, StartsInTheGivenFolder) {
  auto child = OwnedProcess::spawn(
      {.argv = {"/bin/sh", "-c", "pwd"}, .pipe_out = true, .working_directory = "/usr/bin"});
  ASSERT_TRUE(child.has_value());
  const kova::os::UniqueFd out = child->take_stdout();
  // The folder is one the test does not run in by chance, and read_line has already dropped pwd's
  // newline.
  EXPECT_EQ(read_line(out.get()), "/usr/bin");
}

TEST(BoundedText512, AcceptsOnlyShortPrintableTexts) {
  std::string cyrillic;
  // Each letter takes two bytes, so the text has 1,024 bytes but 512 characters, and one more
  // letter is too many.
  for (int i = 0; i < 512; ++i) cyrillic += "ж";
  EXPECT_EQ(kova::os::process::bounded_text_512(cyrillic), cyrillic);
  EXPECT_FALSE(kova::os::process::bounded_text_512(cyrillic + "ж"));
  EXPECT_FALSE(kova::os::process::bounded_text_512(""));
  // A tab is valid UTF-8 but counts as a control character, so the whole text is refused, not
  // cleaned up.
  EXPECT_FALSE(kova::os::process::bounded_text_512("a\tb"));
  // Spaces at the edges pass and are kept: an accepted text comes back unchanged.
  EXPECT_EQ(kova::os::process::bounded_text_512(" a "), " a ");
}

}  // namespace owned_process_test
