// Bounded reads of workspace files and the nearest existing ancestor.
#include "kova/os/agent/workspace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "kova/testkit/temp_dir.h"

namespace workspace_test {

namespace fs = std::filesystem;

TEST(BoundedRead, RegularFilesOfAtMost65536BytesOnly) {
  kova::testkit::TempDir temp;
  std::ofstream(temp.path() / "limit") << std::string(65'536, 'a');
  std::ofstream(temp.path() / "over") << std::string(65'537, 'a');
  fs::create_symlink(temp.path() / "limit", temp.path() / "link");
  fs::create_directory(temp.path() / "dir");
  ::mkfifo((temp.path() / "fifo").c_str(), 0600);
  EXPECT_EQ(kova::os::agent::read_regular_file_bounded(temp.path() / "limit")->size(), 65'536U);
  for (const char* name : {"over", "link", "dir", "fifo", "missing"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(kova::os::agent::read_regular_file_bounded(temp.path() / name), std::nullopt);
  }
}

TEST(NearestExistingAncestor, WalksUpToWhatExists) {
  kova::testkit::TempDir temp;
  EXPECT_EQ(kova::os::agent::nearest_existing_ancestor(temp.path() / "a" / "b" / "c"),
            temp.path());
  EXPECT_EQ(kova::os::agent::nearest_existing_ancestor(temp.path()), temp.path());
  EXPECT_EQ(kova::os::agent::nearest_existing_ancestor("kova-missing/x"), std::nullopt);
}

}  // namespace workspace_test
