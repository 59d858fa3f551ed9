// Bounded reads of workspace files and the nearest existing ancestor.
#include "kova/os/agent/workspace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "kova/testkit/temp_dir.h"

namespace workspace_test {

namespace fs = std::filesystem;

TEST(BoundedRead, RegularFilesOfAtMost65536BytesOnly) {
  kova::testkit::TempDir temp;
  // The two files sit one byte apart on either side of the limit, so an off-by-one in the size
  // check fails one of them.
  std::ofstream(temp.path() / "limit") << std::string(65'536, 'a');
  std::ofstream(temp.path() / "over") << std::string(65'537, 'a');
  // The link points at a file that is readable by its own name, so its refusal below can only come
  // from its being a link.
  fs::create_symlink(temp.path() / "limit", temp.path() / "link");
  fs::create_directory(temp.path() / "dir");
  ::mkfifo((temp.path() / "fifo").c_str(), 0600);
  EXPECT_EQ(kova::os::agent::read_regular_file_bounded(temp.path() / "limit")->size(), 65'536U);
  // A plain blocking open of a FIFO without a writer waits for one, so the reader has to recognise
  // the file type without getting stuck.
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
  // A relative path with no existing part gives no ancestor; it does not fall back to the current
  // directory.
  EXPECT_EQ(kova::os::agent::nearest_existing_ancestor("kova-missing/x"), std::nullopt);
}

TEST(WorkspacePath, PathTable) {
  kova::testkit::TempDir temp;
  const fs::path root = temp.path();
  fs::create_directories(root / "src");
  fs::create_directories(root / "keys");
  // The target lies inside the root, so the refusal of inside-link/main.rs is about passing
  // through a link, not about leaving the root.
  fs::create_directory_symlink(root / "src", root / "inside-link");
  struct Case {
    std::string relative;
    bool allowed;
  };
  // None of the accepted files exist, and src/new/deeper has no directory either, so resolving
  // must not require the target. keys/a.keys and src/key pass while id.Key fails, which keeps the
  // name rules from matching mere fragments. src/../src/main.rs is refused although it would
  // normalise to the accepted first row.
  const Case cases[] = {
      {"src/main.rs", true},
      {"src/new/deeper/file.txt", true},
      {"keys/a.keys", true},
      {"src/key", true},
      {"src/../src/main.rs", false},
      {"./src/main.rs", false},
      {"/etc/passwd", false},
      {"src\\main.rs", false},
      {"c:main.rs", false},
      {"src//main.rs", false},
      {"src/", false},
      {"src/\tmain.rs", false},
      {".git/config", false},
      {"src/.env", false},
      {"TARGET/debug", false},
      {"src/Secrets/x", false},
      {"CREDENTIALS", false},
      {"web/node_modules/x.js", false},
      {"certs/server.PEM", false},
      {"id.Key", false},
      {"inside-link/main.rs", false},
      {"", false},
      {std::string(1025, 'a'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative.substr(0, 40));
    EXPECT_EQ(kova::os::agent::resolve_workspace_path(root, c.relative).has_value(), c.allowed);
  }
  // With the third argument true the empty path names the root itself; the table's empty row shows
  // it refused without that.
  EXPECT_EQ(kova::os::agent::resolve_workspace_path(root, "", true), root);
}

TEST(WorkspaceListing, AtMost257EntriesReadAndDeniedOnesLeftOut) {
  kova::testkit::TempDir temp;
  const fs::path root = temp.path();
  fs::create_directories(root / "many");
  // Starting at 1000 gives every name four digits, f1000 to f1299, so text order and number order
  // agree.
  for (int i = 0; i < 300; ++i) std::ofstream(root / "many" / ("f" + std::to_string(1000 + i)));
  fs::create_directories(root / "few");
  std::ofstream(root / "few" / "b.txt");
  std::ofstream(root / "few" / "a.txt");
  std::ofstream(root / "few" / ".hidden");
  std::ofstream(root / "few" / "x.pem");
  // b.txt was created before a.txt, so the expected text also pins sorted output. Leaving out the
  // two denied names does not count as truncation.
  EXPECT_EQ(kova::os::agent::list_workspace_directory(root, "few"),
            R"({"entries":["few/a.txt","few/b.txt"],"possibly_truncated":false})");
  const auto many = kova::os::agent::list_workspace_directory(root, "many");
  ASSERT_TRUE(many.has_value());
  EXPECT_TRUE(many->ends_with(R"(,"possibly_truncated":true})"));
  // N entries have N - 1 commas between them, and one more precedes possibly_truncated, so 257
  // commas mean 257 entries.
  EXPECT_EQ(std::ranges::count(*many, ','), 257);
  EXPECT_EQ(kova::os::agent::list_workspace_directory(root, ".git"), std::nullopt);
}

// The steps build on each other: each write depends on the content the earlier ones left in place.
TEST(WorkspaceWrite, ReplacesOnlyTheContentTheCallerKnows) {
  kova::testkit::TempDir temp;
  const fs::path root = temp.path();
  using kova::os::agent::sha256_hex;
  using kova::os::agent::write_workspace_file;
  // A new file: no digest may be given.
  EXPECT_EQ(write_workspace_file(root, "src/a.txt", sha256_hex(""), "one"), std::nullopt);
  // The test never creates src, so this first write has to make the parent directory.
  EXPECT_EQ(write_workspace_file(root, "src/a.txt", std::nullopt, "one"),
            R"({"sha256":")" + sha256_hex("one") + R"(","written":"src/a.txt"})");
  ::chmod((root / "src" / "a.txt").c_str(), 0751);
  // Replacing: the digest of the current content, nothing else.
  EXPECT_EQ(write_workspace_file(root, "src/a.txt", std::nullopt, "two"), std::nullopt);
  EXPECT_EQ(write_workspace_file(root, "src/a.txt", sha256_hex("old"), "two"), std::nullopt);
  EXPECT_TRUE(write_workspace_file(root, "src/a.txt", sha256_hex("one"), "two").has_value());
  // 0751 is not a usual creation mode, so finding it here shows that the replacement kept the old
  // file's permissions.
  EXPECT_EQ(fs::status(root / "src" / "a.txt").permissions(), static_cast<fs::perms>(0751));
  EXPECT_EQ(*kova::os::agent::current_file_digest(root / "src" / "a.txt"), sha256_hex("two"));
  // The result has two layers: a missing file is a successful answer holding no digest, while a
  // directory, below, gives no answer at all.
  EXPECT_EQ(*kova::os::agent::current_file_digest(root / "src" / "none"), std::nullopt);
  EXPECT_FALSE(kova::os::agent::current_file_digest(root / "src").has_value());
  EXPECT_EQ(write_workspace_file(root, "src/b.txt", std::nullopt, std::string(65'537, 'x')),
            std::nullopt);
  // Passing no digest works only for a new file, so this also shows that the refused larger write
  // left no src/b.txt.
  EXPECT_TRUE(write_workspace_file(root, "src/b.txt", std::nullopt, std::string(65'536, 'x')));
  EXPECT_EQ(write_workspace_file(root, ".env", std::nullopt, "x"), std::nullopt);
  // Nothing but the two files was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "src"), fs::directory_iterator()), 2);
}

TEST(ContextFile, DeniedAndUnavailable) {
  kova::testkit::TempDir temp;
  // The hidden directory gets a readable notes.md, so the last denial cannot be mistaken for a
  // missing file.
  fs::create_directories(temp.path() / "work" / ".hidden");
  std::ofstream(temp.path() / "work" / "notes.md") << "hello";
  std::ofstream(temp.path() / "work" / ".hidden" / "notes.md") << "hello";
  const std::string base = (temp.path() / "work").string();
  using kova::os::agent::owned::read_context_file;
  EXPECT_EQ(read_context_file(base, "notes.md"), "hello");
  EXPECT_EQ(read_context_file(base, "missing.md").error(), "code.context.unavailable");
  // The target does not exist either, so denial takes precedence over unavailability.
  EXPECT_EQ(read_context_file(base, "../x").error(), "code.context.denied");
  EXPECT_EQ(read_context_file("work", "notes.md").error(), "code.context.denied");
  EXPECT_EQ(read_context_file(base + "/.hidden", "notes.md").error(), "code.context.denied");
}

}  // namespace workspace_test
