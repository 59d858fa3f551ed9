// Fingerprints and organising on files in a temporary folder.
#include "kova/files_native/fingerprint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kova/testkit/temp_dir.h"

namespace fingerprint_test {

namespace fs = std::filesystem;
namespace fp = kova::files_native::fingerprint;
using kova::files_native::FileError;
using kova::files_native::FileFingerprint;
using kova::files_native::OrganizeOutcome;
using kova::files_native::organize::organize_file;

constexpr std::string_view kEmptySha256 =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr std::string_view kHelloSha256 =
    "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";

// Replaces the whole content and also changes the modification time, so a test that needs a
// certain time must set it afterwards.
void write(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sets the file's modification time to `ms` Unix milliseconds and `extra_ns` more.
void set_modified(const fs::path& path, std::int64_t ms, long extra_ns = 0) {
  // UTIME_OMIT leaves the access time alone. 1,700,000,000,123 ms with 999,999 ns more becomes
  // 1,700,000,000 s and 123,999,999 ns. A negative ms must be whole seconds, as a remainder would
  // make the nanoseconds negative.
  const timespec times[2] = {{0, UTIME_OMIT},
                             {static_cast<time_t>(ms / 1000), (ms % 1000) * 1'000'000 + extra_ns}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Builds a small tree for each test: a real folder with a five-byte file and an empty one, a link
// to that folder, and a link to the file. The same file can so be reached directly, through a
// linked ancestor or through a linked leaf.
class Files : public ::testing::Test {
 protected:
  Files() {
    fs::create_directories(root() / "real/inner");
    fs::create_symlink(root() / "real", root() / "link");
    write(root() / "real/inner/hello.txt", "hello");
    write(root() / "real/empty", "");
    fs::create_symlink(root() / "real/inner/hello.txt", root() / "real/leaf-link");
  }
  [[nodiscard]] fs::path root() const { return dir.path(); }
  [[nodiscard]] std::string at(std::string_view relative) const {
    return (root() / relative).string();
  }

  // The path walk continues above this folder, so the cases that expect success need a temporary
  // path that itself holds no link.
  kova::testkit::TempDir dir;
};

TEST_F(Files, FingerprintOnlyOfARegularFileReachedWithoutALink) {
  // The extra 999,999 ns are just short of another millisecond; the fingerprint must still say
  // 123, which shows that it cuts and does not round.
  set_modified(root() / "real/inner/hello.txt", 1'700'000'000'123, 999'999);
  // The start of 1970 itself is a valid time, unlike the earlier one set on the old file below.
  set_modified(root() / "real/empty", 0);
  write(root() / "real/old", "old");
  set_modified(root() / "real/old", -5'000);
  struct Case {
    const char* name;
    std::string path;
    std::expected<FileFingerprint, FileError> answer;
  };
  // A link or a folder gives Unsafe, while a file that cannot be looked at gives Unreadable. The
  // text before the NUL byte names a real file, so a path cut short there would wrongly succeed.
  const std::vector<Case> cases = {
      {"a regular file", at("real/inner/hello.txt"),
       FileFingerprint{.size_bytes = 5,
                       .modified_ms = 1'700'000'000'123,
                       .content_hash = std::string(kHelloSha256)}},
      {"the empty file", at("real/empty"),
       FileFingerprint{.size_bytes = 0,
                       .modified_ms = 0,
                       .content_hash = std::string(kEmptySha256)}},
      {"a time before 1970", at("real/old"), std::unexpected(FileError::Unreadable)},
      {"a link in an ancestor", at("link/inner/hello.txt"), std::unexpected(FileError::Unsafe)},
      {"a link at the leaf", at("real/leaf-link"), std::unexpected(FileError::Unsafe)},
      {"a folder", at("real/inner"), std::unexpected(FileError::Unsafe)},
      {"a missing file", at("real/missing"), std::unexpected(FileError::Unreadable)},
      {"a NUL byte", at("real/empty") + std::string(1, '\0') + "x",
       std::unexpected(FileError::Unreadable)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fp::fingerprint_file(c.path), c.answer);
  }
}

TEST_F(Files, PathComponentsWithAMissingLeaf) {
  struct Case {
    const char* name;
    std::string path;
    bool allow_missing_leaf;
    std::expected<void, FileError> answer;
  };
  // With a missing parent the leaf's ENOENT is forgiven, then the look at the parent fails. Below
  // a regular file the system reports ENOTDIR, which is not forgiven even for the leaf. Below the
  // link, the walk first passes "link/inner", which resolves to a real folder, and stops at "link"
  // itself.
  const std::vector<Case> cases = {
      {"a new name in an existing folder", at("real/inner/new.txt"), true, {}},
      {"a new name, not allowed", at("real/inner/new.txt"), false,
       std::unexpected(FileError::Unreadable)},
      {"a missing parent", at("real/missing/new.txt"), true,
       std::unexpected(FileError::Unreadable)},
      {"a parent that is a file", at("real/empty/new.txt"), true,
       std::unexpected(FileError::Unreadable)},
      {"a new name below a link", at("link/inner/new.txt"), true,
       std::unexpected(FileError::Unsafe)},
      {"an existing file with a trailing separator", at("real/inner/"), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fp::check_path_components(c.path, c.allow_missing_leaf), c.answer);
  }
}

TEST_F(Files, HashingStopsAtHalfAGibibyte) {
  const fs::path sparse = root() / "sparse";
  write(sparse, "");
  // Growing the file this way leaves a hole that reads as zeros, so the test need not write 512
  // MiB, though the hash still reads all of it.
  fs::resize_file(sparse, kova::files_native::kMaxHashedBytes);
  // SHA-256 of 536870912 zero bytes.
  EXPECT_EQ(fp::hash_file(sparse.string()),
            "9acca8e8c22201155389f65abbf6bc9723edc7384ead80503839f49dcc56d767");
  fs::resize_file(sparse, kova::files_native::kMaxHashedBytes + 1);
  // One byte over the limit is refused by the size alone, and fingerprint_file passes the same
  // error on.
  EXPECT_EQ(fp::hash_file(sparse.string()), std::unexpected(FileError::LimitExceeded));
  EXPECT_EQ(fp::fingerprint_file(sparse.string()), std::unexpected(FileError::LimitExceeded));
}

// Organising within a second of the fingerprint's time, onto a free name only,
// and only while the content is the fingerprinted one.
TEST_F(Files, OrganizingMovesOnlyTheFingerprintedFileOntoAFreeName) {
  const fs::path source = root() / "real/inner/report.txt";
  const fs::path taken = root() / "real/taken.txt";
  struct Case {
    const char* name;
    std::int64_t fingerprint_offset_ms;  // expected time minus the file's
    std::string content_now;             // written after the fingerprint (same size)
    fs::path destination;
    OrganizeOutcome outcome;
  };
  // The time cases sit on both sides of the 1000 ms tolerance. The changed content has the same
  // six bytes of length as "report", so the size check cannot catch it. The last case names the
  // same place as "real/moved.txt", but through the link.
  const std::vector<Case> cases = {
      {"1000 ms apart", 1'000, "", root() / "real/moved.txt", OrganizeOutcome::Organized},
      {"1000 ms the other way", -1'000, "", root() / "real/moved.txt", OrganizeOutcome::Organized},
      {"1001 ms apart", 1'001, "", root() / "real/moved.txt", OrganizeOutcome::Refused},
      {"onto an existing file", 0, "", taken, OrganizeOutcome::Refused},
      {"after the content changed", 0, "REPORT", root() / "real/moved.txt",
       OrganizeOutcome::Refused},
      {"into a missing folder", 0, "", root() / "real/missing/moved.txt",
       OrganizeOutcome::Refused},
      {"through a link", 0, "", root() / "link/moved.txt", OrganizeOutcome::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what an earlier successful case moved there; removing a missing file is not an error.
    fs::remove(root() / "real/moved.txt");
    write(source, "report");
    write(taken, "taken");
    set_modified(source, 1'700'000'000'000);
    auto expected = fp::fingerprint_file(source.string());
    ASSERT_TRUE(expected);
    // Shifts the expected time and leaves the file's own alone, so the difference is exactly the
    // offset of the case.
    expected->modified_ms += c.fingerprint_offset_ms;
    if (!c.content_now.empty()) {
      write(source, c.content_now);
      // Writing changed the time, so it is set back; otherwise the time check could refuse the
      // file before its hash is compared.
      set_modified(source, 1'700'000'000'000);
    }
    // Read after the possible rewrite, so a refused case compares with the content the source had
    // when the move was tried.
    const std::string before = read(source);
    EXPECT_EQ(organize_file(source.string(), c.destination.string(), *expected), c.outcome);
    if (c.outcome == OrganizeOutcome::Organized) {
      EXPECT_FALSE(fs::exists(source));
      EXPECT_EQ(read(c.destination), "report");
    } else {
      // A refusal must leave all three places as they were: the source, the taken name and the
      // free one.
      EXPECT_EQ(read(source), before);
      EXPECT_EQ(read(taken), "taken");
      EXPECT_FALSE(fs::exists(root() / "real/moved.txt"));
    }
  }
}

// The source's folder exists, so the path walk forgives the missing leaf and the look after it
// gives Failed. The expected fingerprint is never compared.
TEST_F(Files, OrganizingAMissingSourceFails) {
  const FileFingerprint expected{.size_bytes = 0, .modified_ms = 0,
                                 .content_hash = std::string(kEmptySha256)};
  EXPECT_EQ(organize_file(at("real/gone.txt"), at("real/moved.txt"), expected),
            OrganizeOutcome::Failed);
}

TEST(ModifiedMs, BeforeNineteenSeventyOrOutOfRangeIsZero) {
  struct stat status {};
  // 987,654,321 ns are cut to 987 ms.
  status.st_mtim = {.tv_sec = 1'700'000'000, .tv_nsec = 987'654'321};
  EXPECT_EQ(kova::files_native::modified_ms(status), 1'700'000'000'987);
  status.st_mtim = {.tv_sec = -1, .tv_nsec = 0};
  EXPECT_EQ(kova::files_native::modified_ms(status), 0);
  // One nanosecond past the largest valid value. Without the range check the answer would be 5,000
  // + 1,000 = 6,000 and not 0.
  status.st_mtim = {.tv_sec = 5, .tv_nsec = 1'000'000'000};
  EXPECT_EQ(kova::files_native::modified_ms(status), 0);
}

}  // namespace fingerprint_test
