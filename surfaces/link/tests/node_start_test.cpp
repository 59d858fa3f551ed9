/*
 * Runs BundledNode and the child processes it starts against small shell scripts written into
 * temporary folders. The scripts stand in for the daemon: they exit with a chosen status, sleep,
 * or report which descriptors they were given. A child's end is seen only by asking, so the tests
 * poll running() until it turns false and read the exit status after that. The choice of the
 * executable is tested apart, without starting anything.
 */
#include "kova/link/node_start.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "kova/testkit/temp_dir.h"

namespace kova::link {
namespace node_start_test {

using namespace std::chrono_literals;

// An executable shell script in `dir`.
std::filesystem::path script(const testkit::TempDir& dir, const std::string& name,
                             const std::string& body) {
  const std::filesystem::path path = dir.path() / name;
  // The stream is a temporary, closed at the end of this statement, so the script is complete and
  // no longer open for writing when it is started.
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

std::string read_all(const std::filesystem::path& path) {
  // A file that can't be opened reads as an empty string, which fails the comparison in the test.
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits (bounded) until `done` holds.
template <class Done>
bool eventually(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(NodeStart, AChildReportsItsExitStatus) {
  const testkit::TempDir dir;
  // Zero is among them because a clean exit must be told apart from a status that isn't known,
  // which is an empty optional.
  for (const int status : {0, 2, 3}) {
    SCOPED_TRACE(status);
    BundledNode starter(
        script(dir, "exit" + std::to_string(status), "exit " + std::to_string(status)));
    const auto child = starter.start();
    ASSERT_TRUE(child);
    ASSERT_TRUE(eventually([&] { return !child->running(); }));
    EXPECT_EQ(child->exit_status(), status);
  }
}

TEST(NodeStart, NothingStartsWithoutAnExecutableFile) {
  const testkit::TempDir dir;
  const std::filesystem::path plain = dir.path() / "plain";
  // Written without the chmod that script() does, so it is a regular file that may not be
  // executed.
  std::ofstream(plain) << "#!/bin/sh\n";
  EXPECT_EQ(BundledNode(std::nullopt).start(), nullptr);
  EXPECT_EQ(BundledNode(plain).start(), nullptr);
  // A folder has its execute bits set, so only the check for a regular file turns it away.
  EXPECT_EQ(BundledNode(dir.path()).start(), nullptr);
  EXPECT_EQ(BundledNode(dir.path() / "missing").start(), nullptr);
}

TEST(NodeStart, TheExecutableIsNamedByTheVariableOrLiesBesideTheProgram) {
  const testkit::TempDir with;
  const std::filesystem::path bundled = script(with, "kovad", "exit 0");
  const testkit::TempDir without;
  const testkit::TempDir folder_named;
  std::filesystem::create_directories(folder_named.path() / "kovad");
  struct Case {
    const char* name;
    Environment environment;
    std::filesystem::path program_folder;
    std::optional<std::filesystem::path> executable;
  };
  // Neither path given by the variable needs to exist: the choice reports it unchanged, and only
  // start() looks at the file. The path beside the program is checked at once, which is why a
  // folder named kovad gives nothing.
  const Case cases[] = {
      {"the variable, unchanged",
       {{"KOVA_NODE", "/opt/other/kovad"}},
       with.path(),
       "/opt/other/kovad"},
      {"the variable even where the program's folder holds none",
       {{"KOVA_NODE", "rel/kovad"}},
       without.path(),
       "rel/kovad"},
      {"an empty variable is ignored", {{"KOVA_NODE", ""}}, with.path(), bundled},
      {"no variable", {}, with.path(), bundled},
      {"no kovad beside the program", {}, without.path(), std::nullopt},
      {"a folder named kovad is none", {{"KOVA_NODE", ""}}, folder_named.path(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BundledNode::from_environment(c.environment, c.program_folder).executable(),
              c.executable);
  }
  // The running program's own folder: the test's holds no kovad.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  // A premise of the next check: with a kovad beside the test program, the one-argument overload
  // would rightly find it.
  ASSERT_FALSE(std::filesystem::exists(self / "kovad"));
  EXPECT_EQ(BundledNode::from_environment({}).executable(), std::nullopt);
}

TEST(NodeStart, TheChildHasNullStreamsAndInheritsNoOtherDescriptor) {
  const testkit::TempDir dir;
  // A descriptor this process opened without close-on-exec.
  const int leaked = ::open("/dev/zero", O_RDONLY);
  ASSERT_GE(leaked, 0);
  // dup2 gives the copy no close-on-exec flag, so it would pass to the child if spawn didn't close
  // it. The fixed number lets the script look for it by name.
  ASSERT_EQ(::dup2(leaked, 57), 57);
  const std::filesystem::path out = dir.path() / "out";
  // The streams are read before anything is redirected.
  BundledNode starter(script(dir, "probe",
                             "r=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                             "test -e /proc/$$/fd/57 && r=\"$r leaked\"\n"
                             "echo stdout; echo stderr >&2\n"
                             "echo \"$r\" > " +
                                 out.string() + ".tmp && mv " + out.string() + ".tmp " +
                                 out.string()));
  // The child has its own descriptor table from here on, so closing 57 in the test can't hide a
  // leak from the script.
  const auto child = starter.start();
  ::close(57);
  ::close(leaked);
  ASSERT_TRUE(child);
  ASSERT_TRUE(eventually([&] { return !child->running(); }));
  EXPECT_EQ(child->exit_status(), 0);
  // The three links come out one to a line and echo adds the last line break. A leaked descriptor
  // would append a word to the third line. The two plain echoes in the script must vanish into the
  // null device without failing.
  EXPECT_EQ(read_all(out), "/dev/null\n/dev/null\n/dev/null\n");
}

TEST(NodeStart, AChildNobodyTracksIsStillReaped) {
  const testkit::TempDir dir;
  // Long enough for the child to be running still when its object is dropped below, so that the
  // destructor has to leave the reaping to its thread.
  BundledNode starter(script(dir, "short", "sleep 0.2"));
  auto child = starter.start();
  ASSERT_TRUE(child);
  // Noted now, because the object that knows it is gone when the pid is tested.
  const pid_t pid = child->pid();
  ASSERT_TRUE(child->running());
  // This must be the last owner, or the destructor would not run here.
  child.reset();
  // A zombie would still answer signal 0; a reaped child does not.
  EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0; }));
}

TEST(NodeStart, TerminateEndsARunningChild) {
  const testkit::TempDir dir;
  // exec replaces the shell with sleep under the same pid, so the signal reaches sleep itself and
  // leaves no orphan running for the rest of the 30 seconds.
  BundledNode starter(script(dir, "long", "exec sleep 30"));
  const auto child = starter.start();
  ASSERT_TRUE(child);
  child->terminate();
  // The wait ends well before the sleep would, so success here means that the signal ended the
  // child.
  ASSERT_TRUE(eventually([&] { return !child->running(); }));
  EXPECT_EQ(child->exit_status(), std::nullopt);  // ended by the signal
}

}  // namespace node_start_test
}  // namespace kova::link
