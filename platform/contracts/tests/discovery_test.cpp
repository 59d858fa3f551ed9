// The validity rule of a file discovery query.
#include "kova/contracts/discovery.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kova::contracts::discovery {
namespace {

// Builds a fresh baseline that valid() accepts, as the "plain" case proves, so a refusal in
// another case comes from that case's own change. The members are set by position, so this list
// must follow the declaration order of Query.
Query query() {
  return Query{
      std::nullopt,      std::nullopt, std::nullopt, std::nullopt, "отчёт",
      std::nullopt,      std::nullopt, std::nullopt, false,        DiscoveryOrder::Relevance,
      DiscoveryKind::Any};
}

TEST(DiscoveryTest, QueryValidity) {
  struct Case {
    std::string_view name;
    // A plain function pointer, so the lambdas in the table must not capture; each edits the query
    // in place.
    void (*change)(Query&);
    bool ok;
  };
  const Case cases[] = {
      {"plain", [](Query&) {}, true},
      {"text of 1024 bytes", [](Query& q) { q.text = std::string(1024, 'a'); }, true},
      {"text of 1025 bytes", [](Query& q) { q.text = std::string(1025, 'a'); }, false},
      {"text of 513 two-byte characters",
       [](Query& q) {
         // Each "я" takes two bytes in UTF-8, so 513 of them make 1026 bytes. The refusal shows
         // that the limit of 1024 counts bytes, not characters. The baseline text is cleared first
         // so that it does not add to the sum.
         q.text.clear();
         for (int i = 0; i < 513; ++i) q.text += "я";
       },
       false},
      {"modified from equal to", [](Query& q) { q.modified_from = q.modified_to = 5; }, false},
      {"modified from before to",
       [](Query& q) {
         // The lower bound must be strictly below the upper one: -5 to 5 passes, 5 to 5 does not.
         // Negative times are accepted.
         q.modified_from = -5;
         q.modified_to = 5;
       },
       true},
      {"modified from after to",
       [](Query& q) {
         q.modified_from = 6;
         q.modified_to = 5;
       },
       false},
      {"only a lower bound", [](Query& q) { q.modified_from = 6; }, true},
      {"min size equal to max", [](Query& q) { q.min_size = q.max_size = 10; }, true},
      {"min size above max",
       [](Query& q) {
         // Unlike the modified range, the size range may close on a single value: 10 to 10 passes,
         // 11 to 10 does not.
         q.min_size = 11;
         q.max_size = 10;
       },
       false},
      {"extension pdf", [](Query& q) { q.extension = "pdf"; }, true},
      {"empty extension", [](Query& q) { q.extension = ""; }, true},
      {"extension with a dot", [](Query& q) { q.extension = ".pdf"; }, false},
      {"extension with an underscore", [](Query& q) { q.extension = "tar_gz"; }, false},
      {"extension of 32 letters", [](Query& q) { q.extension = std::string(32, 'a'); }, true},
      {"extension of 33 letters", [](Query& q) { q.extension = std::string(33, 'a'); }, false},
      {"Cyrillic extension", [](Query& q) { q.extension = "док"; }, true},
      {"Roman numeral extension", [](Query& q) { q.extension = "\u2166"; }, true},
      {"folder of 4096 bytes", [](Query& q) { q.folder = std::string(4096, 'f'); }, true},
      {"folder of 4097 bytes", [](Query& q) { q.folder = std::string(4097, 'f'); }, false},
      {"relevance cursor rank 3",
       [](Query& q) {
         q.cursor = DiscoveryCursor{RelevanceCursor{"/a", 1, 3}};
       },
       true},
      {"relevance cursor rank 4",
       [](Query& q) {
         // The path and the second member are the same as in the case before, so the rank alone
         // decides: 3 is accepted and 4 is not.
         q.cursor = DiscoveryCursor{RelevanceCursor{"/a", 1, 4}};
       },
       false},
      {"name cursor with a long name",
       [](Query& q) {
         // The strings inside a cursor are bounded too. The path is short here, so the refusal
         // comes from the 4097-byte name.
         q.cursor = DiscoveryCursor{NameCursor{std::string(4097, 'n'), "/a"}};
       },
       false},
      {"size cursor with a path of 4096",
       [](Query& q) {
         q.cursor = DiscoveryCursor{SizeCursor{std::string(4096, 'p'), 1}};
       },
       true},
      {"modified cursor with a long path",
       [](Query& q) {
         q.cursor = DiscoveryCursor{ModifiedCursor{std::string(4097, 'p'), 1}};
       },
       false},
  };
  for (const Case& c : cases) {
    // Each case starts from its own copy, so that changes do not pile up from one case to the
    // next.
    Query q = query();
    c.change(q);
    EXPECT_EQ(q.valid(), c.ok) << c.name;
  }
}

}  // namespace
}  // namespace kova::contracts::discovery
