// Web source selection through its real script.
#include "kova/skills/web_sources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/testkit/text.h"

namespace kova::skills::web_sources {
namespace web_sources_test {

using testkit::repeat;

// A host text of `bytes` bytes, distinct per `tag`.
std::string host(char tag, std::size_t bytes) {
  // The tag is one of the counted bytes, so host('a', 253) is "a" followed by 252 "h". `bytes`
  // must be at least 1, or the subtraction wraps around.
  return std::string(1, tag) + repeat("h", bytes - 1);
}

TEST(WebSourceSelection, ChoosesDistinctHostsFirstThenFillsInSearchOrder) {
  struct Case {
    std::string name;
    std::vector<std::string> hosts;
    // Indexes into `hosts` in the order they are chosen: {0, 2, 1} for a, a, b means both distinct
    // hosts come first and the repeated a fills the next slot.
    std::vector<std::size_t> expected;
  };
  const std::vector<std::string> ten_same(10, "a.example");
  std::vector<std::string> eleven;
  // Runs from "a.example" to "k.example", one result more than `ten_same`, and expects an empty
  // selection although every host is distinct.
  for (char c = 'a'; c < 'a' + 11; ++c) eleven.push_back(std::string(1, c) + ".example");
  // The long-host cases pin the combined length: 253 + 3 = 256 bytes is accepted and 253 + 4 = 257
  // yields nothing, just as five hosts of 60 (300 bytes) fail and five of 50 (250 bytes) pass.
  const Case cases[] = {
      {"no results", {}, {}},
      {"ten from one host", ten_same, {0, 1, 2, 3, 4}},
      {"A A B", {"a", "a", "b"}, {0, 2, 1}},
      {"A A B C A D E", {"a", "a", "b", "c", "a", "d", "e"}, {0, 2, 3, 5, 6}},
      {"six distinct hosts", {"a", "b", "c", "d", "e", "f"}, {0, 1, 2, 3, 4}},
      {"empty hosts count as one", {"", "", "a"}, {0, 2, 1}},
      {"letter case makes hosts differ", {"a.example", "A.example", "a.example"}, {0, 1, 2}},
      {"sub-hosts are other hosts", {"example.org", "www.example.org"}, {0, 1}},
      {"eleven results", eleven, {}},
      {"a 253-byte host", {host('a', 253)}, {0}},
      {"a 254-byte host", {host('a', 254)}, {}},
      {"253 then 4 bytes passes the string limit", {host('a', 253), host('b', 4)}, {}},
      {"253 then 3 bytes fits", {host('a', 253), host('b', 3)}, {0, 1}},
      {"five 60-byte hosts",
       {host('a', 60), host('b', 60), host('c', 60), host('d', 60), host('e', 60)},
       {}},
      {"five 50-byte hosts",
       {host('a', 50), host('b', 50), host('c', 50), host('d', 50), host('e', 50)},
       {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(select(c.hosts), c.expected) << c.name;
  }
}

TEST(WebSourceSelection, TheScriptIsTheFixedText) {
  // An edit that changes the script's length has to update this number too.
  EXPECT_EQ(kSelectionScript.size(), 427U);
  EXPECT_TRUE(kSelectionScript.starts_with(
      "// Prefer independent domains, then fill unused slots in search order.\n"
      "// IDs and domains are inert metadata; no URLs, content or I/O are available.\n"));
  EXPECT_TRUE(kSelectionScript.ends_with("}\nchosen\n"));
}

}  // namespace web_sources_test
}  // namespace kova::skills::web_sources
