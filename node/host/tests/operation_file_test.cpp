// The node's operation files in a temporary data folder.
#include "kova/node_host/operation_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kova/testkit/temp_dir.h"

namespace operation_file_test {

namespace fs = std::filesystem;
using kova::contracts::Uuid;
using kova::node_host::read_operation_file;
using kova::node_host::write_operation_file;

// Reads raw bytes, so a stray newline or a changed line ending would show in the comparisons. A
// file that cannot be opened gives an empty string, not an exception.
std::string content_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates first, so nothing of a longer earlier text remains. The stream closes on return, which
// flushes the text before the caller reads it back.
void put(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

TEST(OperationFile, HoldsTheIdentifierAsOneJsonStringAndIsReplacedWhole) {
  kova::testkit::TempDir dir;
  // Nothing in this test makes the `data` folder; the first write has to succeed without it being
  // prepared.
  const fs::path file = dir.path() / "data" / "external-operation.json";
  const Uuid intent = *Uuid::parse_canonical("7d444840-9dc0-41a8-8f6e-2a4d1a2b3c4d");
  const Uuid operation = Uuid::new_v5(intent, "operation");
  ASSERT_TRUE(write_operation_file(file, operation, Uuid::new_v4()));
  EXPECT_EQ(content_of(file), "\"" + operation.to_string() + "\"");
  // 36 characters of identifier plus two quotes: no newline or padding follows.
  EXPECT_EQ(content_of(file).size(), 38U);
  EXPECT_EQ(read_operation_file(file), operation);
  const Uuid next = Uuid::new_v4();
  ASSERT_TRUE(write_operation_file(file, next, Uuid::new_v4()));
  EXPECT_EQ(read_operation_file(file), next);
  // Only the file itself is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST(OperationFile, AFailedWriteLeavesTheOldFile) {
  kova::testkit::TempDir dir;
  const fs::path file = dir.path() / "external-operation.json";
  const Uuid first = Uuid::new_v4();
  // Chosen here, not inside the call, so that the test can work out the temporary file's name and
  // occupy it beforehand.
  const Uuid temp = Uuid::new_v4();
  ASSERT_TRUE(write_operation_file(file, first, Uuid::new_v4()));
  // The temporary name is taken: the write is refused.
  put(dir.path() / (".external-operation.json." + temp.to_string() + ".tmp"), "x");
  EXPECT_FALSE(write_operation_file(file, Uuid::new_v4(), temp));
  EXPECT_EQ(read_operation_file(file), first);
  // A parent that is a file cannot hold it; a bare name has no folder.
  EXPECT_FALSE(write_operation_file(file / "inner.json", first, Uuid::new_v4()));
  EXPECT_FALSE(write_operation_file("external-operation.json", first, Uuid::new_v4()));
}

TEST(OperationFile, AFailedRenameKeepsItsTemporaryFile) {
  kova::testkit::TempDir dir;
  // A folder in the target's place makes the rename fail after the write.
  const fs::path file = dir.path() / "external-operation.json";
  // Makes both levels. The child keeps the target from being an empty folder.
  fs::create_directories(file / "inner");
  const Uuid operation = Uuid::new_v4();
  const Uuid temp = Uuid::new_v4();
  EXPECT_FALSE(write_operation_file(file, operation, temp));
  // The name is a dot, the target's file name, a dot, the third argument and `.tmp`, beside the
  // target.
  const fs::path temporary = dir.path() / (".external-operation.json." + temp.to_string() + ".tmp");
  ASSERT_TRUE(fs::exists(temporary));
  // The whole text is there, so the failure came after the writing and not during it.
  EXPECT_EQ(content_of(temporary), "\"" + operation.to_string() + "\"");
}

TEST(OperationFile, ReadsOnlyAStringWithAUuid) {
  kova::testkit::TempDir dir;
  const fs::path file = dir.path() / "external-operation.json";
  const std::string id = "7d444840-9dc0-41a8-8f6e-2a4d1a2b3c4d";
  // The flag tells whether the text must be readable. Whitespace after the closing quote is
  // accepted, but another character there is not; an object, upper-case digits, a missing pair of
  // quotes and an empty file are refused too.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"\"" + id + "\"", true},
      {"\"" + id + "\" \t\r\n", true},
      {"\"" + id + "\"x", false},
      {"{\"id\":\"" + id + "\"}", false},
      {"\"7D444840-9DC0-41A8-8F6E-2A4D1A2B3C4D\"", false},
      {id, false},
      {"", false},
  };
  // Must stay ahead of the loop: the file does not exist until the first `put`.
  EXPECT_EQ(read_operation_file(file), std::nullopt);
  for (const auto& [text, readable] : cases) {
    put(file, text);
    EXPECT_EQ(read_operation_file(file).has_value(), readable) << text;
  }
}

}  // namespace operation_file_test
