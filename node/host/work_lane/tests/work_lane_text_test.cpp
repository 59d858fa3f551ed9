// The work lane's text rules: items named by number, quoted goal items,
// code search words and displayed paths.
#include "work_lane_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kova::node_host {
namespace work_lane_text_test {

const std::vector<std::string> kItems = {"ноль", "один", "два"};

TEST(WorkLaneText, ItemsByIndexKeepOrderAndRefuseAnIndexOutsideTheTable) {
  using Indexes = std::vector<std::uint16_t>;
  EXPECT_EQ(work_lane_text::item_texts(Indexes{2, 0, 2}, kItems),
            (std::vector<std::string>{"два", "ноль", "два"}));
  EXPECT_EQ(work_lane_text::item_texts(Indexes{}, kItems), std::vector<std::string>{});
  EXPECT_EQ(work_lane_text::item_texts(Indexes{0, 3}, kItems), std::nullopt);
  EXPECT_EQ(work_lane_text::item_texts(Indexes{65535}, kItems), std::nullopt);

  const std::vector<std::string> candidates = {"два", "ноль", "дваа"};
  const auto found = work_lane_text::candidate_items(Indexes{2, 1, 7, 0, 2}, kItems, candidates);
  ASSERT_EQ(found.size(), 3U);
  EXPECT_EQ(found[0], &kItems[2]);
  EXPECT_EQ(found[1], &kItems[0]);
  EXPECT_EQ(found[2], &kItems[2]);
}

TEST(WorkLaneText, GoalItemsAreQuotedWithTheirControlCharactersEscaped) {
  const std::vector<std::string> items = {"a\tb", "строка\nвторая\r", std::string("\0\x1b", 2),
                                          "\x7f\u0085\u00a0ok", ""};
  EXPECT_EQ(work_lane_text::quoted_items(items),
            (std::vector<std::string>{"«a\\tb»", "«строка\\nвторая\\r»", "«\\u{0}\\u{1b}»",
                                      "«\\u{7f}\\u{85}\u00a0ok»", "«»"}));
}

TEST(WorkLaneText, SearchWordsAreTheFirstThreeOfAtLeastThreeBytes) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"Как работает UI в modules", {"как", "работает", "modules"}},
      {"ab, ёж; x_y ЛЕС", {"ёж", "x_y", "лес"}},
      {"a b c", {}},
      {"one two three four", {"one", "two", "three"}},
      {"file_2.cpp", {"file_2", "cpp"}},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(work_lane_text::search_words(test.text), test.words) << test.text;
  }
}

TEST(WorkLaneText, PathsAreShownWithForwardSlashes) {
  EXPECT_EQ(work_lane_text::display_path("src\\a\\b.cpp"), "src/a/b.cpp");
  EXPECT_EQ(work_lane_text::display_path("já/x"), "já/x");
}

}  // namespace work_lane_text_test
}  // namespace kova::node_host
