/*
 * Checks validate_plain_label from both sides of its rules, with accepted names in one list and
 * refused ones in another, including the length limit at exactly 128 and 129 characters.
 */
#include "kova/core/plain_label.h"

#include <gtest/gtest.h>

#include <string>

namespace kova::core::plain_label_test {
namespace {

// Repeats a whole chunk, since the string constructor can repeat only a single byte and "я" takes
// two in UTF-8.
std::string times_over(std::string_view chunk, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += chunk;
  return text;
}

TEST(PlainLabel, AcceptsShortTrimmedNamesWithoutShellCharacters) {
  // 128 times "я" is 256 bytes and still passes, so the limit counts characters, not bytes.
  for (const std::string& good :
       {std::string("Telegram Desktop"), std::string("Калькулятор"), std::string("gnome-terminal"),
        std::string(128, 'a'), times_over("я", 128), std::string("заметки (2)")}) {
    EXPECT_TRUE(validate_plain_label(good)) << good;
  }
}

TEST(PlainLabel, RefusesBlankUntrimmedLongControlAndShellCharacters) {
  // Some literals are split because a hex escape would otherwise swallow the following "b" as
  // another digit. The bytes c2 85 encode the control character U+0085, and ff can never occur in
  // valid UTF-8.
  for (const std::string& bad : {std::string(""),
                                 std::string("   "),
                                 std::string(" Telegram"),
                                 std::string("Telegram\n"),
                                 std::string(129, 'a'),
                                 times_over("я", 129),
                                 std::string("a\tb"),
                                 std::string("a\x7f"
                                             "b"),
                                 std::string("a\xc2\x85"
                                             "b"),
                                 std::string("a\xff"
                                             "b"),
                                 std::string("a|b"),
                                 std::string("a<b"),
                                 std::string("a>b"),
                                 std::string("a^b"),
                                 std::string("50%"),
                                 std::string("rm&"),
                                 std::string("Привет!"),
                                 std::string("a/b"),
                                 std::string("a\\b"),
                                 std::string("a\"b"),
                                 std::string("a'b")}) {
    EXPECT_FALSE(validate_plain_label(bad)) << bad;
  }
}

}  // namespace
}  // namespace kova::core::plain_label_test
