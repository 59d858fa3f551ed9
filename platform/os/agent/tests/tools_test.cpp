// The built-in agent's read and search tools over real folders, and the
// bound on its conversation.
#include "kova/os/agent/tools.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "kova/os/agent/workspace.h"
#include "kova/testkit/temp_dir.h"

namespace tools_test {

namespace fs = std::filesystem;
using kova::contracts::coding::Message;
using kova::contracts::coding::MessageRole;

// Binary mode keeps the bytes as given, which matters for the carriage returns and the invalid
// UTF-8 used below. Missing parent folders are made on the way.
void put(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Every file holds the needle, so a file absent from the result was left out by a rule: its folder
// (.git, target), its name (.pem) or content that is not valid UTF-8.
TEST(AgentTools, SearchSkipsDeniedPlacesAndNumbersLines) {
  kova::testkit::TempDir temp;
  const fs::path root = temp.path();
  put(root / "src" / "a.rs", "fn main() {}\r\nlet needle = 1;\r\n");
  put(root / ".git" / "config", "needle\n");
  put(root / "target" / "out.rs", "needle\n");
  put(root / "keys" / "server.pem", "needle\n");
  put(root / "notes.txt", "no\nno\nneedle needle\n");
  put(root / "binary.bin", "needle\xff\n");
  const auto found = kova::os::agent::search_workspace(root, "needle");
  ASSERT_TRUE(found.has_value());
  EXPECT_NE(found->find(R"({"line":2,"path":"src/a.rs"})"), std::string::npos);
  EXPECT_NE(found->find(R"({"line":3,"path":"notes.txt"})"), std::string::npos);
  EXPECT_EQ(found->find(".git"), std::string::npos);
  EXPECT_EQ(found->find("target"), std::string::npos);
  EXPECT_EQ(found->find("pem"), std::string::npos);
  EXPECT_EQ(found->find("binary"), std::string::npos);
  EXPECT_TRUE(found->ends_with(R"(],"truncated":false})"));
  // An empty query and one of 257 characters are refused with no value, which differs from a
  // search that ran and found nothing.
  EXPECT_EQ(kova::os::agent::search_workspace(root, ""), std::nullopt);
  EXPECT_EQ(kova::os::agent::search_workspace(root, std::string(257, 'x')), std::nullopt);
}

TEST(AgentTools, SearchStopsAtSixtyFourMatches) {
  kova::testkit::TempDir temp;
  // One match in each of 100 files: the search stops at 64 with files still unvisited, so
  // truncated is true.
  for (int i = 0; i < 100; ++i) put(temp.path() / ("f" + std::to_string(i) + ".txt"), "needle\n");
  const auto found = kova::os::agent::search_workspace(temp.path(), "needle");
  ASSERT_TRUE(found.has_value());
  std::size_t count = 0;
  // Each match object has one "line" key, so counting the keys counts the matches. The search
  // resumes one character further on, or it would find the same key again.
  for (std::size_t at = found->find("\"line\""); at != std::string::npos;
       at = found->find("\"line\"", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 64U);
  EXPECT_TRUE(found->ends_with(R"("truncated":true})"));

  // Sixty-four matches in the last file walked: nothing more to walk.
  kova::testkit::TempDir one;
  std::string many;
  for (int i = 0; i < 70; ++i) many += "needle\n";
  put(one.path() / "only.txt", many);
  const auto all = kova::os::agent::search_workspace(one.path(), "needle");
  ASSERT_TRUE(all.has_value());
  EXPECT_TRUE(all->ends_with(R"({"line":64,"path":"only.txt"}],"truncated":false})"));
}

TEST(AgentTools, ReadGivesContentPathAndDigest) {
  kova::testkit::TempDir temp;
  put(temp.path() / "src" / "a.txt", "héllo");
  // The keys come in alphabetical order and the accented letter is left unescaped. The digest is
  // that of the file's content, not of the JSON around it.
  EXPECT_EQ(kova::os::agent::read_observation(temp.path(), "src/a.txt"),
            R"({"content":"héllo","path":"src/a.txt","sha256":")" +
                kova::os::agent::sha256_hex("héllo") + R"("})");
  put(temp.path() / "bad.txt", "\xff");
  // Content that is not UTF-8 and a missing file give the same empty answer, so a caller cannot
  // tell them apart.
  EXPECT_EQ(kova::os::agent::read_observation(temp.path(), "bad.txt"), std::nullopt);
  EXPECT_EQ(kova::os::agent::read_observation(temp.path(), "missing.txt"), std::nullopt);
}

TEST(AgentTools, TrimKeepsTheGoalAndDropsTheOldestExchange) {
  std::vector<Message> messages;
  // Even numbers are the user's and odd ones the assistant's, with 0 as the goal. Trimming 66 to
  // 64 drops 1 and 2, a whole exchange, so the goal is followed by 3 and the roles still
  // alternate.
  for (int i = 0; i < 66; ++i) {
    messages.push_back({.role = i % 2 == 0 ? MessageRole::User : MessageRole::Assistant,
                        .content = std::to_string(i)});
  }
  kova::os::agent::trim_conversation(messages);
  ASSERT_EQ(messages.size(), 64U);
  EXPECT_EQ(messages[0].content, "0");
  EXPECT_EQ(messages[1].content, "3");

  // Four messages are far below the count limit, so the total size of 140,002 bytes is what
  // triggers the trim. Dropping the 40,000 bytes and the "o" after them leaves 100,001, and the
  // goal stays whole despite its length.
  std::vector<Message> big = {{.role = MessageRole::User, .content = std::string(100'000, 'g')},
                              {.role = MessageRole::Assistant, .content = std::string(40'000, 'a')},
                              {.role = MessageRole::User, .content = "o"},
                              {.role = MessageRole::Assistant, .content = "b"}};
  kova::os::agent::trim_conversation(big);
  ASSERT_EQ(big.size(), 2U);
  EXPECT_EQ(big[0].content.size(), 100'000U);
  EXPECT_EQ(big[1].content, "b");
}

}  // namespace tools_test
