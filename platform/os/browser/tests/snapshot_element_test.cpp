// The bytes of a snapshot's element records.
#include "kova/os/browser/snapshot_element.h"

#include <gtest/gtest.h>

namespace snapshot_element_test {

using kova::contracts::browser::PageNode;

// Compares element records with exact text, since their bytes and field order are fixed. Quotes,
// backslashes and control characters below 0x20 are escaped, while "/", 0x7f and Cyrillic letters
// pass through unchanged.
TEST(SnapshotElement, RecordsAreWrittenByteForByte) {
  struct Case {
    PageNode node;
    std::string_view text;
  };
  const Case cases[] = {
      {{0, "", "", ""}, R"({"id":0,"role":"","name":"","value":""})"},
      {{4294967295U, "button", "Войти", "a/b"},
       R"({"id":4294967295,"role":"button","name":"Войти","value":"a/b"})"},
      {{7, "textbox", "q\"b\\t\tn\n", "u\x1f\x7f\b\f\r"},
       R"({"id":7,"role":"textbox","name":"q\"b\\t\tn\n","value":"u\u001f)"
       "\x7f"
       R"(\b\f\r"})"},
  };
  for (const Case& c : cases) {
    std::string out = "<";
    kova::os::browser::append_element(out, c.node);
    EXPECT_EQ(out, "<" + std::string(c.text));
  }
  std::string list;
  kova::os::browser::append_elements(list, {});
  EXPECT_EQ(list, "[]");
  const PageNode two[] = {cases[0].node, cases[1].node};
  // The list still holds "[]" from the empty call, so the result "[][...]" shows that the writer
  // appends and never clears its output.
  kova::os::browser::append_elements(list, two);
  EXPECT_EQ(list, "[][" + std::string(cases[0].text) + "," + std::string(cases[1].text) + "]");
}

}  // namespace snapshot_element_test
