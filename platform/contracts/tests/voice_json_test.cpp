// JSON form of the voice design.
#include <gtest/gtest.h>

#include <string>

#include "kova/contracts/json/voice.h"

namespace kova::contracts::voice {
namespace {

TEST(VoiceJsonTest, DesignRoundTrips) {
  const std::string cases[] = {
      R"({"sex":"female","age":"young adult","pitch":"low pitch","whisper":true,)"
      R"("accent":"british accent"})",
      R"({"whisper":false})",
      R"({"age":"middle-aged","whisper":false,"accent":"russian accent"})",
      R"({"sex":"male","pitch":"very high pitch","whisper":true})",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    const auto read = json::from_text<VoiceDesign>(text);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(json::to_json(*read), text);
  }
  const auto nulls = json::from_text<VoiceDesign>(R"({"sex":null,"whisper":true})");
  ASSERT_TRUE(nulls);
  EXPECT_EQ(json::to_json(*nulls), R"({"whisper":true})");
}

TEST(VoiceJsonTest, Refusals) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"sex":"male"})", "missing field `whisper`"},
      {R"({"sex":"Male","whisper":true})", "unknown variant `Male`, expected `male` or `female`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto read = json::from_text<VoiceDesign>(c.input);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), c.expected);
  }
}

}  // namespace
}  // namespace kova::contracts::voice
