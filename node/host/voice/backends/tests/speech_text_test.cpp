#include "speech_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace speech_text_test {

using kova::node_host::prepare_speech_text;

std::string words_of(std::size_t count, const std::string& word) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ' ';
    out += word;
  }
  return out;
}

TEST(SpeechText, RepliesBecomeTheLineSpoken) {
  // 520 characters in words of four letters and one of five; the last
  // space within the first 500 characters is character 499.
  const std::string long_reply = words_of(103, "хлеб") + " хлебы";
  const std::string cyrillic_500(500, 'a');
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> spoken;
  };
  const Case cases[] = {
      {"a valid line", "Задача создана.", "Задача создана."},
      {"white space and controls", "  Задача\tсоздана.\n\x01Готово ", "Задача создана. Готово"},
      {"no-break spaces in a valid line", "а\xC2\xA0б", "а\xC2\xA0б"},
      {"no-break and ideographic spaces", " а\xC2\xA0б\xE3\x80\x80в", "а б в"},
      {"520 characters", long_reply, words_of(100, "хлеб")},
      {"one word of 600 letters", std::string(600, 'a'), cyrillic_500},
      {"only white space", " \t\n ", std::nullopt},
      {"only controls", "\x01\x02\x7F", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(prepare_speech_text(c.text), c.spoken) << c.name;
  }
}

}  // namespace speech_text_test
