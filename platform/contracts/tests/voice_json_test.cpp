// JSON form of the voice design.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "kova/contracts/json/voice.h"

namespace kova::contracts::voice {
namespace {

TEST(VoiceJsonTest, DesignRoundTrips) {
  // The comparison is on the whole text, so these inputs must already be in the writer's form: no
  // blanks between members, and the order sex, age, pitch, whisper, accent.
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
    // Stops the test on a failed read, since the next line dereferences the result.
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(json::to_json(*read), text);
  }
  // Null traits are absent and a missing "whisper" is false; the writer
  // leaves out the one and always writes the other.
  const std::pair<std::string, std::string> read_then_written[] = {
      {R"({"sex":null,"whisper":true})", R"({"whisper":true})"},
      {R"({"sex":"male"})", R"({"sex":"male","whisper":false})"},
      {R"({})", R"({"whisper":false})"},
  };
  for (const auto& [input, written] : read_then_written) {
    SCOPED_TRACE(input);
    const auto read = json::from_text<VoiceDesign>(input);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(json::to_json(*read), written);
  }
}

TEST(VoiceJsonTest, Refusals) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // Null means absence for a trait only; "whisper" is a plain boolean and refuses it. Variant
  // names match by exact case, so "Male" is unknown.
  const Case cases[] = {
      {R"({"whisper":null})", "invalid type: null, expected a boolean"},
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
