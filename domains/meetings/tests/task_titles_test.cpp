/*
 * Runs task_titles over a table of protocols and compares each result with the exact titles
 * expected, in order.
 */
#include "kova/meetings/task_titles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/testkit/text.h"

namespace kova::meetings {
namespace task_titles_test {

using Titles = std::vector<std::string>;

TEST(TaskTitles, TakeTrimmedValidDistinctPrefixedLinesUpToTen) {
  struct Case {
    const char* name;
    std::string protocol;
    Titles titles;
  };
  // Twelve distinct titles go in but only 1 to 10 are expected, so the case fails if the cap moves
  // or if later titles displace earlier ones.
  std::string twelve;
  Titles first_ten;
  for (int n = 1; n <= 12; ++n) {
    twelve += "Задача: дело " + std::to_string(n) + "\n";
    if (n <= 10) first_ten.push_back("дело " + std::to_string(n));
  }
  // The 301-character title is dropped whole, not cut. As ж takes two bytes in UTF-8, the accepted
  // 300 show that characters are counted, not bytes.
  const Case cases[] = {
      {"the five lines",
       "Задача: купить хлеб\n Задача: купить хлеб\nЗадача:   \nЗадача: купить хлеб\n"
       "Задача:\tпозвонить",
       {"купить хлеб", "позвонить"}},
      {"carriage returns", "Задача: один\r\nЗадача: два\r\n", {"один", "два"}},
      {"another prefix", "задача: один\nЗадачи: два\nИтог", {}},
      {"a title over 300 characters",
       "Задача: " + testkit::repeat("ж", 301) + "\nЗадача: " + testkit::repeat("ж", 300),
       {testkit::repeat("ж", 300)}},
      {"empty", "", {}},
      {"twelve distinct", twelve, first_ten},
  };
  for (const Case& k : cases) EXPECT_EQ(task_titles(k.protocol), k.titles) << k.name;
}

}  // namespace task_titles_test
}  // namespace kova::meetings
