// File search on real trees in a temporary folder: matching, links, the
// depth, match and entry bounds, and the refused requests.
#include "kova/place_file_move/file_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kova/files_native/fingerprint.h"
#include "kova/testkit/temp_dir.h"

namespace file_search_test {

namespace fs = std::filesystem;
using kova::node_host::JobError;
using kova::place_file_move::search_filesystem;

// The searched tree is a subfolder of the temporary folder, so tests can place files and links
// beside it that a search must not reach.
class FileSearch : public ::testing::Test {
 protected:
  [[nodiscard]] fs::path root() const { return dir_.path() / "root"; }
  void SetUp() override { fs::create_directories(root()); }
  static void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    // Five bytes are written so that tests can check the reported size. The unnamed stream closes
    // at the end of the statement, so the content is on file before any search.
    std::ofstream(path) << "12345";
  }
  kova::testkit::TempDir dir_;
};

// The query has spaces around it and is in lower case, yet it finds "ОТЧЁТ_2026.pdf" and "мой
// отчёт.odt": it is trimmed, and letter case is ignored beyond ASCII.
TEST_F(FileSearch, ACyrillicNameMatchesInAnyCaseByFileNameOnly) {
  touch(root() / "Отчёты" / "ОТЧЁТ_2026.pdf");
  touch(root() / "Отчёты" / "план.txt");
  touch(root() / "мой отчёт.odt");
  const auto found = search_filesystem(root().string(), "  отчёт ");
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->matches.size(), 2U);  // the folder's name alone matches nothing
  for (const auto& match : found->matches) {
    EXPECT_TRUE(match.path.starts_with(root().string() + "/")) << match.path;
    EXPECT_EQ(match.size, 5U);
    EXPECT_GT(match.modified_ms, 0);
  }
  // The folder, its two files and the file beside it make 4. The root itself is not counted, and
  // entries that do not match are.
  EXPECT_EQ(found->visited, 4U);
  EXPECT_EQ(found->skipped, 0U);
  EXPECT_FALSE(found->truncated);
}

TEST_F(FileSearch, LinksAreNeverFollowedAndAreCounted) {
  // This file has a matching name and would be a second match if the walk went through the folder
  // link made below.
  touch(dir_.path() / "outside" / "report.txt");
  touch(root() / "report.txt");
  fs::create_symlink(root() / "report.txt", root() / "report-link.txt");
  fs::create_directory_symlink(dir_.path() / "outside", root() / "outside");
  const auto found = search_filesystem(root().string(), "REPORT");
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->matches.size(), 1U);
  EXPECT_EQ(found->matches[0].path, (root() / "report.txt").string());
  // One link leads to a file and one to a folder, and both count as skipped. The file link's own
  // name contains the query, so it is left out for being a link and not for its name.
  EXPECT_EQ(found->skipped, 2U);

  // A root under a link runs on its real folder, answered under the root as
  // written; a root that is itself a link is refused.
  fs::create_directory_symlink(dir_.path(), dir_.path() / "via");
  const auto under = search_filesystem((dir_.path() / "via" / "root").string(), "report");
  ASSERT_TRUE(under.has_value());
  ASSERT_EQ(under->matches.size(), 1U);
  // The answer keeps "via" in the path, so callers get paths that start with the root they asked
  // for and not with the resolved one.
  EXPECT_EQ(under->matches[0].path, (dir_.path() / "via" / "root" / "report.txt").string());
  EXPECT_EQ(search_filesystem((root() / "outside").string(), "report"),
            std::unexpected(JobError::Refused));
}

// A folder that can be listed but not searched: every entry's metadata
// fails, so each is skipped and none is descended into. Run as an
// unprivileged user, whom the folder's mode binds.
TEST_F(FileSearch, AnEntryWhoseMetadataFailsIsSkipped) {
  touch(root() / "locked" / "a.txt");
  touch(root() / "locked" / "b.txt");
  // The subfolder is the third entry of the locked folder. If the walk went into it, c.txt would
  // raise the visited count from 4 to 5.
  touch(root() / "locked" / "sub" / "c.txt");
  // Read permission without execute lets the names in a folder be listed, but looking up any entry
  // by its path fails.
  fs::permissions(root() / "locked",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The child may run under another user id, which has to pass through the temporary folder to
  // reach the root.
  fs::permissions(dir_.path(), fs::perms::all);
  // After the fork the child has its own copy of memory, so its counts must come back through a
  // pipe.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    // Root is not bound by the folder's mode, so a root child gives up its ids first. The group
    // goes before the user, because without root's user id it could no longer change its group.
    if (::geteuid() == 0 &&
        (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)) {
      ::_exit(2);
    }
    const auto found = search_filesystem(root().string(), "zzz");
    // The third number tells whether the search succeeded at all, so a failed search is not
    // mistaken for one that counted nothing.
    const std::uint64_t seen[3] = {found ? found->visited : 0, found ? found->skipped : 0,
                                   found ? 1U : 0U};
    // The child leaves through _exit on each path, which runs no destructors. A normal return
    // would destroy the child's copy of the fixture and carry on with the test run in a second
    // process.
    const bool sent = ::write(pipe_fds[1], seen, sizeof seen) == sizeof seen;
    ::_exit(sent ? 0 : 3);
  }
  ::close(pipe_fds[1]);
  std::uint64_t seen[3] = {};
  // The parent has already closed its own write end. If the child dies without writing, the read
  // reports end of file instead of blocking, and got is false.
  const bool got = ::read(pipe_fds[0], seen, sizeof seen) == sizeof seen;
  ::close(pipe_fds[0]);
  int child_status = 0;
  ::waitpid(child, &child_status, 0);
  // Access is given back before the assertions below, since a failing ASSERT returns at once and
  // would leave a folder whose content cannot be removed.
  fs::permissions(root() / "locked", fs::perms::owner_all);
  ASSERT_TRUE(got) << "the walk's child ended with " << child_status;
  EXPECT_EQ(seen[2], 1U);
  EXPECT_EQ(seen[0], 4U);  // "locked" and its three entries
  EXPECT_EQ(seen[1], 3U);
}

TEST_F(FileSearch, FoldersTenLevelsDownAreReadButNotTheirSubfolders) {
  fs::path folder = root();
  for (int level = 1; level <= 11; ++level) {
    // The path grows by one folder each time round, so level 3 creates root/d1/d2/d3/hit3.txt.
    folder /= "d" + std::to_string(level);
    touch(folder / ("hit" + std::to_string(level) + ".txt"));
  }
  const auto found = search_filesystem(root().string(), "hit");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->matches.size(), 10U);  // hit1 .. hit10; hit11 lies 11 levels down
  for (const auto& match : found->matches) EXPECT_EQ(match.path.find("hit11"), std::string::npos);
  // The folder d11 is seen in d10 but not read, and that unread folder alone marks the result as
  // truncated.
  EXPECT_TRUE(found->truncated);
}

TEST_F(FileSearch, TheFiftyFirstMatchIsNotReturned) {
  for (int i = 0; i < 51; ++i) touch(root() / ("match" + std::to_string(i)));
  const auto found = search_filesystem(root().string(), "match");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->matches.size(), 50U);
  EXPECT_TRUE(found->truncated);

  // The names run from match0 to match50, so removing the last leaves exactly 50. Reaching the
  // limit does not by itself mean truncated; something must have been left over.
  fs::remove(root() / "match50");
  const auto exact = search_filesystem(root().string(), "match");
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->matches.size(), 50U);
  EXPECT_FALSE(exact->truncated);  // nothing was left to read
}

TEST_F(FileSearch, TheTwentyThousandthEntryIsCountedAndEndsTheWalk) {
  // Each unnamed stream creates an empty file and closes it at once, so thousands of descriptors
  // are not held open together.
  for (int i = 0; i < 19'999; ++i) std::ofstream(root() / ("f" + std::to_string(i)));
  const auto below = search_filesystem(root().string(), "zzz");
  ASSERT_TRUE(below.has_value());
  EXPECT_EQ(below->visited, 19'999U);
  EXPECT_FALSE(below->truncated);

  std::ofstream(root() / "zzz");  // the 20,000th entry: counted, never looked at
  // The root now holds 20,001 entries by itself, so the limit is met before everything has been
  // counted.
  fs::create_directory(root() / "more");
  std::ofstream(root() / "more" / "zzz-too");
  const auto full = search_filesystem(root().string(), "zzz");
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->visited, 20'000U);
  EXPECT_TRUE(full->truncated);
  // The order in which a folder lists its entries is not fixed, so "zzz" may come before the limit
  // or after it. Only an upper bound can be tested.
  EXPECT_LE(full->matches.size(), 1U);
}

TEST_F(FileSearch, BadQueriesAndRootsAreRefused) {
  touch(root() / "file.txt");
  // One character over the limit of 128 that the Cyrillic queries below establish.
  const std::string long_query(129, 'a');
  EXPECT_EQ(search_filesystem(root().string(), " \t "), std::unexpected(JobError::Refused));
  EXPECT_EQ(search_filesystem(root().string(), long_query), std::unexpected(JobError::Refused));
  std::string cyrillic;
  // The limit counts characters, not bytes: 128 of these letters take 256 bytes in UTF-8 and are
  // accepted, and one more letter is refused.
  for (int i = 0; i < 128; ++i) cyrillic += "я";
  EXPECT_TRUE(search_filesystem(root().string(), cyrillic).has_value());
  EXPECT_EQ(search_filesystem(root().string(), cyrillic + "я"), std::unexpected(JobError::Refused));
  EXPECT_EQ(search_filesystem((root() / "file.txt").string(), "file"),
            std::unexpected(JobError::Refused));
  // A missing root is Refused just like a root that is a file; the search does not tell the two
  // apart.
  EXPECT_EQ(search_filesystem((root() / "missing").string(), "file"),
            std::unexpected(JobError::Refused));
}

TEST(ModifiedMs, BeforeNineteenSeventyOrOutOfRangeIsZero) {
  // The keyword struct is needed because stat is also the name of a function.
  struct stat status {};
  status.st_mtim = {.tv_sec = 1'700'000'000, .tv_nsec = 987'654'321};
  // Seconds times 1000 plus whole milliseconds: 987,654,321 ns gives 987, with the rest cut off
  // and not rounded up.
  EXPECT_EQ(kova::files_native::modified_ms(status), 1'700'000'000'987);
  status.st_mtim = {.tv_sec = -1, .tv_nsec = 0};
  EXPECT_EQ(kova::files_native::modified_ms(status), 0);
  // A full billion nanoseconds is one past the valid range, so the result is zero although the
  // seconds are valid.
  status.st_mtim = {.tv_sec = 5, .tv_nsec = 1'000'000'000};
  EXPECT_EQ(kova::files_native::modified_ms(status), 0);
}

}  // namespace file_search_test
