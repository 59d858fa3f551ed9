#include "kova/os/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kova/testkit/temp_dir.h"

namespace kova::os {
namespace {

namespace fs = std::filesystem;
using kova::testkit::TempDir;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

TEST(ReplaceFile, WritesWholeFilesAndLeavesNoTemporaries) {
  const kova::testkit::TempDir temp;
  const fs::path target = temp.path() / "voice-cloud.json";
  struct Case {
    const char* name;
    std::optional<std::string> before;  // none: no file yet
    std::string content;
    mode_t mode;
  };
  const Case cases[] = {
      {"new file", std::nullopt, "{\"a\":1}", 0600},
      {"replaces a longer file", std::string(10000, 'x'), "short", 0600},
      {"empty content", "old", "", 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(target);
    if (c.before) {
      ASSERT_TRUE(write_new_file_synced(target, *c.before, 0644).has_value());
    }
    ASSERT_TRUE(replace_file(target, c.content, c.mode).has_value());
    EXPECT_EQ(read_file_limited(target, 1 << 20).value(), c.content);
    EXPECT_EQ(mode_of(target), c.mode);
    EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{"voice-cloud.json"});
  }
}

TEST(ReplaceFile, FailureLeavesTheOldFileAndNoTemporary) {
  const kova::testkit::TempDir temp;
  // A folder standing where the file should go: the rename must fail.
  const fs::path target = temp.path() / "state.json";
  fs::create_directory(target);
  fs::create_directory(target / "inside");
  const auto replaced = replace_file(target, "new");
  ASSERT_FALSE(replaced.has_value());
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{"state.json"});

  const auto missing = replace_file(temp.path() / "no-such-folder" / "x.json", "new");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, ENOENT);
}

TEST(ReplaceFileThrough, UsesTheCallersTemporaryName) {
  const kova::testkit::TempDir temp;
  const fs::path target = temp.path() / "brain.json";
  const fs::path temporary = temp.path() / "brain.json.7.tmp";
  ASSERT_TRUE(write_new_file_synced(target, "old", 0644).has_value());

  // Exclusive: a file already at the temporary name is not ours, so it is
  // neither written nor removed, and the target stays.
  ASSERT_TRUE(write_new_file_synced(temporary, "someone else's", 0644).has_value());
  const auto refused = replace_file_through(target, temporary, "new", TemporaryCreate::Exclusive);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, EEXIST);
  EXPECT_EQ(read_file_limited(temporary, 100).value(), "someone else's");
  EXPECT_EQ(read_file_limited(target, 100).value(), "old");

  // Truncate: the earlier file is reused and renamed over the target.
  ASSERT_TRUE(
      replace_file_through(target, temporary, "new", TemporaryCreate::Truncate).has_value());
  EXPECT_EQ(read_file_limited(target, 100).value(), "new");
  EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{"brain.json"});

  // A failed rename removes the temporary file this call made.
  fs::remove(target);
  fs::create_directory(target);
  fs::create_directory(target / "inside");
  ASSERT_FALSE(replace_file_through(target, temporary, "x", TemporaryCreate::Exclusive));
  EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{"brain.json"});
}

TEST(CreateExclusive, RefusesAnExistingFileAndSetsTheMode) {
  const kova::testkit::TempDir temp;
  const fs::path path = temp.path() / "key";
  auto first = create_exclusive(path, 0600);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(mode_of(path), 0600);
  EXPECT_NE(::fcntl(first->get(), F_GETFD) & FD_CLOEXEC, 0);
  const auto second = create_exclusive(path, 0600);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().code, EEXIST);
}

TEST(ReadFileLimited, RefusesFilesOverTheLimit) {
  const kova::testkit::TempDir temp;
  struct Case {
    std::size_t size;
    std::size_t limit;
    bool read;
  };
  const Case cases[] = {{0, 0, true}, {512, 512, true}, {513, 512, false}, {10000, 512, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const fs::path path =
        temp.path() / ("f" + std::to_string(c.size) + "-" + std::to_string(c.limit));
    ASSERT_TRUE(write_new_file_synced(path, std::string(c.size, 'a'), 0600).has_value());
    const auto content = read_file_limited(path, c.limit);
    ASSERT_EQ(content.has_value(), c.read);
    if (c.read) {
      EXPECT_EQ(content->size(), c.size);
    } else {
      EXPECT_EQ(content.error().code, EFBIG);
    }
  }
}

TEST(SyncAndRemove, ReportErrorsAsValues) {
  const kova::testkit::TempDir temp;
  EXPECT_TRUE(sync_folder(temp.path()).has_value());
  EXPECT_EQ(sync_folder(temp.path() / "missing").error().code, ENOENT);
  EXPECT_TRUE(remove_if_exists(temp.path() / "missing").has_value());
  ASSERT_TRUE(write_new_file_synced(temp.path() / "f", "x", 0600).has_value());
  EXPECT_TRUE(remove_if_exists(temp.path() / "f").has_value());
  EXPECT_FALSE(fs::exists(temp.path() / "f"));
  EXPECT_FALSE(message(OsError{ENOENT}).empty());
}

TEST(WriteAll, ReportsAWriteToAReadOnlyDescriptor) {
  const kova::testkit::TempDir temp;
  ASSERT_TRUE(write_new_file_synced(temp.path() / "f", "x", 0600).has_value());
  const UniqueFd fd(::open((temp.path() / "f").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.valid());
  EXPECT_EQ(write_all(fd.get(), "abc").error().code, EBADF);
}

}  // namespace
}  // namespace kova::os
