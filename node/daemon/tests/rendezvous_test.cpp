#include "kova/daemon/rendezvous.h"

#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kova/testkit/temp_dir.h"

namespace kova::daemon {
namespace {

namespace fs = std::filesystem;

// The permission bits of `path`, or none when it does not exist.
std::optional<mode_t> mode_at(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return info.st_mode & 07777;
}

// The token must never be readable by anyone else, not even for the moment
// between the creation of the door's temporary file and the setting of its
// mode: a descriptor opened in that moment would keep reading it. The child
// writes the door under a mask of 0 and is stopped at every system call; the
// door's files are looked at each time.
TEST(WriteDoor, NoFileOfTheDoorIsEverOpenToOthers) {
  constexpr int kNoTracing = 3;
  const kova::testkit::TempDir temp;
  const Rendezvous door = prepare_door(temp.path());
  ASSERT_TRUE(create_private_dir(door).has_value());

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(kNoTracing);
    ::raise(SIGSTOP);
    ::umask(0);
    ::_exit(write_door(door).has_value() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoTracing) {
    GTEST_SKIP() << "this machine lets no process trace another";
  }
  ASSERT_TRUE(WIFSTOPPED(status));
  ASSERT_EQ(::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL),
            0);

  const fs::path files[] = {door.folder / ("door.json." + std::to_string(child)),
                            door.folder / "door.json"};
  std::vector<std::string> open_to_others;
  int pass_on = 0;
  for (;;) {
    ASSERT_EQ(::ptrace(PTRACE_SYSCALL, child, nullptr, pass_on), 0);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    pass_on = WSTOPSIG(status) == (SIGTRAP | 0x80) ? 0 : WSTOPSIG(status);
    for (const fs::path& file : files) {
      const std::optional<mode_t> mode = mode_at(file);
      if (mode && (*mode & 077) != 0) open_to_others.push_back(file.filename().string());
    }
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(open_to_others, std::vector<std::string>{});
  EXPECT_EQ(mode_at(files[1]), 0600);
  EXPECT_FALSE(mode_at(files[0]));
}

}  // namespace
}  // namespace kova::daemon
